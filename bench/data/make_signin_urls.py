#!/usr/bin/env python3
"""Writes signin-urls.txt: a fixed set of sign-in page addresses for the URL parsing benchmark.

The addresses mix the shapes sign-in pages take: plain login forms, multi-step identifier pages,
authorisation endpoints with long encoded redirect and state parameters, callback pages with
fragments, ports, IPv4 and IPv6 hosts. All hosts are under reserved test domains. The seed is
fixed, so running the script again gives the same file.
"""
import random
import string
import urllib.parse

rng = random.Random(20260515)
COUNT = 1200

brands = ["streamly", "vidora", "moviebox", "tvnest", "cinecast", "flickbay", "showhub", "reeltime",
          "playwave", "screenly", "watchpoint", "tubefield", "novaplay", "orbitv", "lumacast"]
tlds = ["example", "test", "example.com", "example.net", "example.org"]
subs = ["login", "accounts", "auth", "id", "signin", "sso", "www", "secure", "my", "account"]
login_paths = ["/login", "/signin", "/sign-in", "/account/login", "/auth/login", "/en-us/login",
               "/users/sign_in", "/session/new", "/identity/signin/v2/identifier", "/u/login/password",
               "/de/anmelden", "/login/./password", "/app/../login", "/LoginPage.aspx", "/ap/signin"]
oauth_paths = ["/oauth2/authorize", "/oauth2/v2.0/authorize", "/as/authorization.oauth2",
               "/connect/authorize", "/o/oauth2/auth", "/authorize"]
callback_paths = ["/callback", "/auth/callback", "/signin-oidc", "/oauth/complete", "/login/success"]


def token(n, alphabet=string.ascii_letters + string.digits + "-_"):
    return "".join(rng.choice(alphabet) for _ in range(n))


def host():
    r = rng.random()
    if r < 0.04:
        return "127.0.0.1"
    if r < 0.06:
        return rng.choice(["[::1]", "[2001:DB8:0:0:0:0:0:1]", "[fe80::1:2ff:fe3:4]"])
    name = f"{rng.choice(subs)}.{rng.choice(brands)}.{rng.choice(tlds)}"
    return name.upper() if rng.random() < 0.03 else name


def authority():
    a = host()
    if rng.random() < 0.1:
        a += ":" + str(rng.choice([443, 8443, 8080, 3000, 9443]))
    return a


def query(params):
    return "&".join(f"{k}={urllib.parse.quote_plus(v, safe='')}" for k, v in params)


def login_url():
    base = f"https://{authority()}{rng.choice(login_paths)}"
    params = []
    if rng.random() < 0.7:
        params.append(("returnUrl", f"https://www.{rng.choice(brands)}.example/{rng.choice(['browse', 'home', 'watch/' + token(8)])}"))
    if rng.random() < 0.5:
        params.append(("lang", rng.choice(["en-US", "de-DE", "fr-FR", "es-ES", "ja-JP"])))
    if rng.random() < 0.3:
        params.append(("flow", token(24)))
    url = base + ("?" + query(params) if params else "")
    if rng.random() < 0.15:
        url += "#" + rng.choice(["password", "step2", "identifier", "!/login"])
    return url


def oauth_url():
    redirect = f"https://{rng.choice(subs)}.{rng.choice(brands)}.example{rng.choice(callback_paths)}"
    params = [("client_id", token(rng.randint(16, 40))),
              ("redirect_uri", redirect),
              ("response_type", rng.choice(["code", "code id_token", "token"])),
              ("scope", rng.choice(["openid profile email", "openid offline_access", "profile"])),
              ("state", token(rng.randint(20, 64))),
              ("nonce", token(rng.randint(16, 32)))]
    if rng.random() < 0.5:
        params.append(("code_challenge", token(43)))
        params.append(("code_challenge_method", "S256"))
    if rng.random() < 0.3:
        params.append(("prompt", "login"))
    rng.shuffle(params)
    return f"https://{authority()}{rng.choice(oauth_paths)}?{query(params)}"


def callback_url():
    base = f"https://{authority()}{rng.choice(callback_paths)}"
    if rng.random() < 0.5:
        return f"{base}?code={token(32)}&state={token(24)}&session_state={token(36)}"
    return f"{base}#access_token={token(120)}&token_type=Bearer&expires_in=3600&state={token(16)}"


lines = []
for _ in range(COUNT):
    r = rng.random()
    lines.append(login_url() if r < 0.5 else oauth_url() if r < 0.8 else callback_url())

with open(__file__.rsplit("/", 1)[0] + "/signin-urls.txt", "w") as out:
    out.write("\n".join(lines) + "\n")
