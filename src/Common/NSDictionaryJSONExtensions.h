#pragma once

#include <optional>

#include "Common/NSArrayJSONExtensions.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

// Every key of a JSON object with its value when that is a text, none (written as JSON
// null) otherwise; none unless an object.
std::optional<StringMap> fromJSONObjectForNSStringToNSString(const Json& value);
// The cookies of a container, domain by domain, path by path, text by text; texts that do
// not read as a cookie are left out.
CookieList toCookiesArray(const CookieContainer& container);

}  // namespace ztk::detail
