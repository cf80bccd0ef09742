#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// JSON text and bytes in and out. Top-level fragments (a lone text, number or null) are
// written and read like any other value; none is written as JSON null. Reading never
// throws: invalid JSON reads as none.
class JsonConvert {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Compact UTF-8 JSON. None when the value holds a text that is not valid UTF-8.
  // Throws std::invalid_argument for an infinite or NaN number, which JSON cannot hold;
  // callers with values of unknown kind pass them through JSONSafeValue first.
  static std::optional<Bytes> serializeToData(const std::optional<Json>& value);
  static std::optional<std::string> serializeToString(const std::optional<Json>& value);

  // The decoded value, or none when the bytes are not valid JSON (the empty input too) or
  // nest arrays and objects deeper than platform::MaxDecodeDepth.
  static std::optional<Json> deserializeFromData(std::span<const std::uint8_t> data);
  // A JSON text value is read as UTF-8 JSON; the empty text gives none. Any other value,
  // JSON null and none give JSON null.
  static std::optional<Json> deserializeFromString(const std::optional<Json>& value);
};

}  // namespace ztk::detail
