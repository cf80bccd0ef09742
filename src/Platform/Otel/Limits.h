#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Otel/AttributeValue.h"

namespace ztk::platform::otel::limits {

// Cuts texts (also inside text arrays) to `length` bytes, on a UTF-8 character boundary.
AttributeValue truncate(AttributeValue value, std::size_t length);

// Sets `key` in `attributes` under a count limit: an existing key is replaced, a new one is
// added while there is room. Returns false when the value was dropped.
bool put(Attributes& attributes, const std::string& key, AttributeValue value, std::size_t count, std::size_t length);

// Keeps at most `count` of `attributes`; answers how many were dropped.
std::uint32_t keepFirst(Attributes& attributes, std::size_t count, std::size_t length);

}  // namespace ztk::platform::otel::limits
