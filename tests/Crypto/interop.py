#!/usr/bin/env python3
"""Checks the SDK's cryptographic formats against an independent implementation.

Uses the test key set: it decrypts the SDK's request bodies with the back-end's private key,
decrypts and re-checks its cached-state texts, recomputes its image identifiers, and makes
cached-state texts of its own (good and spoiled) for the SDK to decrypt.
"""

import argparse
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys

from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF

failures = []
passes = 0


def check(condition, what):
    global passes
    if condition:
        passes += 1
    else:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def read_settings(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, value = line.split("=", 1)
                values[name.strip()] = value.strip()
    return {name: value if name == "KEYSET_NAME" else bytes.fromhex(value) for name, value in values.items()}


def compact_json(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True).encode("utf-8")


def decrypt_body(private_key, settings, body):
    point = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP384R1(), body[:97])
    shared_x = private_key.exchange(ec.ECDH(), point)
    derived = X963KDF(algorithm=hashes.SHA256(), length=64,
                      sharedinfo=settings["KEY_DERIVATION_PARAMETERS"]).derive(shared_x)
    ciphertext, tag = body[97:-32], body[-32:]
    expected = hmac.new(derived[32:], ciphertext + settings["ENCODING_PARAMETERS"], hashlib.sha256).digest()
    if not hmac.compare_digest(tag, expected):
        return None
    decryptor = Cipher(algorithms.AES(derived[:32]), modes.CBC(bytes(16))).decryptor()
    padded = decryptor.update(ciphertext) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def check_access_info(produced, private_key, settings):
    public = private_key.public_key().public_numbers()
    check(settings["BACKEND_PUBLIC_KEY_X"] == public.x.to_bytes(48, "big")
          and settings["BACKEND_PUBLIC_KEY_Y"] == public.y.to_bytes(48, "big"),
          "the settings' public point belongs to the test private key")
    for entry in produced["access_info"] + produced["access_info_data"]:
        plaintext = bytes.fromhex(entry["plaintext_hex"])
        bodies = [bytes.fromhex(b) for b in entry["bodies_hex"]]
        n = len(plaintext)
        for body in bodies:
            check(len(body) == 97 + 16 * (n // 16 + 1) + 32, f"body length for {n} plaintext bytes")
            check(body[0] == 0x04, f"uncompressed ephemeral point for {n} bytes")
            check(decrypt_body(private_key, settings, body) == plaintext, f"body of {n} bytes decrypts to its plaintext")
            spoiled = bytearray(body)
            spoiled[97] ^= 1
            check(decrypt_body(private_key, settings, bytes(spoiled)) is None, f"spoiled body of {n} bytes is refused")
        if len(bodies) == 2:
            check(bodies[0] != bodies[1] and bodies[0][:97] != bodies[1][:97],
                  f"two bodies of {n} bytes use different ephemeral keys")


def check_cached_state(produced, settings):
    aes = AESGCM(settings["CACHED_STATE_KEY"])
    for entry in produced["cached_state"]:
        dictionary = entry["dictionary"]
        texts = entry["texts"]
        check(texts[0] != texts[1], "two texts of one cached state differ")
        for text in texts:
            check("\n" not in text and "-" not in text and "_" not in text, "standard Base64 without line breaks")
            raw = base64.b64decode(text, validate=True)
            check(base64.b64encode(raw).decode() == text, "canonical padded Base64")
            plaintext = aes.decrypt(raw[:12], raw[12:], None)
            check(len(raw) == len(plaintext) + 28, "decoded length is the plaintext length plus 28")
            check(json.loads(plaintext) == dictionary, "cached state decrypts to its dictionary")
            check(plaintext == compact_json(dictionary), "plaintext is compact UTF-8 JSON")


def our_cached_state_texts(settings):
    """Texts made here, each with the value the SDK must decrypt it to (None: must refuse)."""
    aes = AESGCM(settings["CACHED_STATE_KEY"])

    def seal(plaintext, key_aes=aes):
        iv = os.urandom(12)
        return base64.b64encode(iv + key_aes.encrypt(iv, plaintext, None)).decode()

    good = {"Cookies": {"example.test": {"/": ["sid=1; HttpOnly"]}}, "Extra": {"name": "Zoë 東京"}}
    good_text = seal(compact_json(good))
    spoiled_tag = bytearray(base64.b64decode(good_text))
    spoiled_tag[-1] ^= 0x80
    other_key = AESGCM(AESGCM.generate_key(bit_length=256))
    cases = [
        (1, good_text, good),
        (1, seal(json.dumps(good, indent=2).encode()), good),
        (1, seal(b"[1,2]"), [1, 2]),
        (1, seal(b"not json"), None),
        (1, seal(b""), None),
        (1, base64.b64encode(bytes(spoiled_tag)).decode(), None),
        (1, seal(compact_json(good), other_key), None),
        (1, good_text[:40] + "\n" + good_text[40:], None),
        (1, good_text.rstrip("="), None) if good_text.endswith("=") else (1, good_text[:-4], None),
        (1, base64.b64encode(os.urandom(27)).decode(), None),
        (0, good_text, None),
        (2, good_text, None),
    ]
    return cases


def check_our_texts(peer, settings):
    cases = our_cached_state_texts(settings)
    request = json.dumps([{"version": v, "text": t} for v, t, _ in cases])
    answer = subprocess.run([peer, "decrypt"], input=request.encode(), capture_output=True, check=True)
    results = json.loads(answer.stdout)
    check(len(results) == len(cases), "one answer per text")
    for index, ((version, _, expected), result) in enumerate(zip(cases, results)):
        check(result == expected, f"text {index} (version {version}) decrypts to {expected!r}, got {result!r}")


def check_image_ids(produced, settings):
    for entry in produced["image_id"]:
        url = entry["url"].encode("utf-8")
        identifier = entry["id"]
        tag = hmac.new(settings["IMAGE_ID_KEY"], url, hashlib.sha256).digest()
        expected = "AAAAAQ." + base64.urlsafe_b64encode(url + tag).decode().rstrip("=")
        check(identifier == expected, f"image identifier of {len(url)} bytes")
        body = identifier[len("AAAAAQ."):]
        decoded = base64.urlsafe_b64decode(body + "=" * (-len(body) % 4))
        check(decoded[:-32] == url and hmac.compare_digest(decoded[-32:], tag), "identifier body splits into URL and tag")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer", required=True)
    parser.add_argument("--keys", required=True)
    args = parser.parse_args()

    settings = read_settings(os.path.join(args.keys, "crypto-settings.txt"))
    with open(os.path.join(args.keys, "backend-private-p384.pem"), "rb") as f:
        private_key = serialization.load_pem_private_key(f.read(), password=None)

    produced = json.loads(subprocess.run([args.peer, "produce"], capture_output=True, check=True).stdout)
    check_access_info(produced, private_key, settings)
    check_cached_state(produced, settings)
    check_image_ids(produced, settings)
    check_our_texts(args.peer, settings)

    print(f"interop: {passes} passed, {len(failures)} failed")
    return 1 if failures or passes == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
