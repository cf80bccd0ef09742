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

// Whether JSON text nests arrays and objects no deeper than `maxDepth`. Linear, no
// allocation. Exact for valid JSON; for other text the answer does not matter, since the
// parser refuses it.
bool jsonNestingWithin(std::string_view text, std::size_t maxDepth = MaxDecodeDepth);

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
