#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/NSDateAdditions.h"
#include "Platform/Net/Url.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// Turn any value into one JSON can hold, e.g. user info, telemetry attributes and script
// replies. JSONSafeValue recognises, inside std::any and to any depth:
// - nothing (an empty any), nullptr, std::nullopt texts: JSON null;
// - Json values, texts (std::string, std::string_view, C strings, std::optional<std::string>),
//   booleans and arithmetic numbers: unchanged;
// - lists (std::vector of std::any, std::string or Json): element by element;
// - maps (std::map from std::string to std::any, std::string or Json; from std::int64_t to
//   std::any, whose keys become their decimal text): value by value;
// - sets (std::set of std::string or std::int64_t): as a list in the set's order;
// - dates (Date, std::chrono::system_clock::time_point): their wire date text;
// - URLs (Url, std::optional<Url>): JSONSafeURLInternal, or JSON null for none;
// - errors (Error, ErrorPtr): JSONSafeErrorInternal;
// - anything else: JSON null, as a C++ value has no description text of its own.
Json JSONSafeValue(const std::any& value);

// The typed forms: none gives JSON null, otherwise the Internal form.
Json JSONSafeArray(const std::optional<std::vector<std::any>>& list);
Json JSONSafeArrayInternal(const std::vector<std::any>& list);
Json JSONSafeDictionary(const std::optional<std::map<std::string, std::any>>& map);
Json JSONSafeDictionaryInternal(const std::map<std::string, std::any>& map);
Json JSONSafeDictionaryInternal(const std::map<std::int64_t, std::any>& map);
Json JSONSafeSet(const std::optional<std::set<std::string>>& set);
Json JSONSafeSetInternal(const std::set<std::string>& set);
Json JSONSafeDate(const std::optional<Date>& date);
std::string JSONSafeDateInternal(Date date);
Json JSONSafeURL(const std::optional<platform::Url>& url);
// The URL's absolute text; a parsed Url always has one.
std::string JSONSafeURLInternal(const platform::Url& url);
// {"domain", "code", "localizedDescription", "userInfo"}; "userInfo" is JSON null when the
// error has none.
Json JSONSafeError(const ErrorPtr& error);
Json JSONSafeErrorInternal(const Error& error);

}  // namespace ztk::detail
