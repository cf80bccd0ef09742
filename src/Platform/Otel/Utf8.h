#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ztk::platform::otel {
class AttributeValue;
using Attributes = std::map<std::string, AttributeValue>;
}  // namespace ztk::platform::otel

namespace ztk::platform::otel::utf8 {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing beyond
// U+10FFFF, no cut-off sequence.
bool isValid(std::string_view text);

// `text` as well-formed UTF-8: each maximal ill-formed subsequence becomes one U+FFFD, as the
// Unicode standard recommends. Valid text comes back unchanged, without a copy.
std::string repaired(std::string text);

// Repairs the keys of `attributes` in place (values repair themselves when they are made).
// Two keys that repair to the same text leave one entry.
void repairKeys(Attributes& attributes);

}  // namespace ztk::platform::otel::utf8
