#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

// Decoding of JSON and CBOR that arrive from outside (files, the network, other processes),
// with their nesting and sizes checked before the decoder runs. The JSON library reads
// nesting without recursion, but writing, copying and comparing a value recurse once per
// level, so a value nested too deeply must never be built.

// Deepest nesting of arrays and objects accepted. The SDK's own records nest a few levels.
inline constexpr std::size_t MaxDecodeDepth = 128;

// What JSON text would decode into, found without decoding it: whether it nests arrays and
// objects no deeper than the given depth, the most elements of any one array or object (an
// object's members count one each), and the number of values in all (the top value and
// every element and member, containers included). A decoded value costs memory by its
// count of values far more than by its bytes ("[{},{}]" is 3 bytes a value), so callers
// bound these before decoding. Linear; allocates only one counter per level. Exact for valid
// JSON; for other text the answer does not matter, since the parser refuses it. The scan
// stops at the first level too deep, and its counts then cover only what came before.
struct JsonExtent {
  bool nestingWithin = true;
  std::size_t largestContainer = 0;
  std::size_t values = 0;
};
JsonExtent measureJson(std::string_view text, std::size_t maxDepth = MaxDecodeDepth);

// The value of JSON text, or none when it is not valid JSON or nests deeper than `maxDepth`.
// Top-level fragments are accepted. Never throws.
std::optional<Json> parseBoundedJson(std::string_view text, std::size_t maxDepth = MaxDecodeDepth);

// The value of one CBOR data item that fills `bytes` exactly, or none. Before decoding, the
// whole item is checked without recursion: every length fits in the bytes that remain,
// nesting stays within `maxDepth`, texts are valid UTF-8, and only the kinds the SDK writes
// appear (integers, byte and text strings, arrays, maps, false, true, null and floats, all
// of definite length; no tags). Never throws.
std::optional<Json> decodeBoundedCbor(std::span<const std::uint8_t> bytes, std::size_t maxDepth = MaxDecodeDepth);

}  // namespace ztk::platform
