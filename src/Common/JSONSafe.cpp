#include "Common/JSONSafe.h"

#include <string_view>

namespace ztk::detail {

namespace {

template <class T>
const T* as(const std::any& value) {
  return std::any_cast<T>(&value);
}

// Numbers of every arithmetic type, kept with their own signedness and width.
template <class... Ts>
bool number(const std::any& value, Json& out) {
  return ((as<Ts>(value) ? (out = *as<Ts>(value), true) : false) || ...);
}

template <class Map>
Json convertMap(const Map& map) {
  Json out = Json::object();
  for (const auto& [key, element] : map) out[key] = JSONSafeValue(element);
  return out;
}

template <class List>
Json convertList(const List& list) {
  Json out = Json::array();
  for (const auto& element : list) out.push_back(JSONSafeValue(element));
  return out;
}

}  // namespace

Json JSONSafeValue(const std::any& value) {
  if (!value.has_value() || as<std::nullptr_t>(value) || as<std::nullopt_t>(value)) return nullptr;
  if (const auto* json = as<Json>(value)) return *json;
  if (const auto* text = as<std::string>(value)) return *text;
  if (const auto* text = as<std::string_view>(value)) return std::string(*text);
  if (const auto* text = as<const char*>(value)) return *text ? Json(std::string(*text)) : Json(nullptr);
  if (const auto* text = as<char*>(value)) return *text ? Json(std::string(*text)) : Json(nullptr);
  if (const auto* text = as<std::optional<std::string>>(value)) return *text ? Json(**text) : Json(nullptr);
  Json out;
  if (number<bool, char, signed char, unsigned char, short, unsigned short, int, unsigned, long, unsigned long,
             long long, unsigned long long, float, double, long double>(value, out)) {
    return out;
  }
  if (const auto* list = as<std::vector<std::any>>(value)) return JSONSafeArrayInternal(*list);
  if (const auto* list = as<std::vector<std::string>>(value)) return convertList(*list);
  if (const auto* list = as<std::vector<Json>>(value)) return convertList(*list);
  if (const auto* map = as<std::map<std::string, std::any>>(value)) return JSONSafeDictionaryInternal(*map);
  if (const auto* map = as<std::map<std::string, std::string>>(value)) return convertMap(*map);
  if (const auto* map = as<std::map<std::string, Json>>(value)) return convertMap(*map);
  if (const auto* map = as<std::map<std::int64_t, std::any>>(value)) return JSONSafeDictionaryInternal(*map);
  if (const auto* set = as<std::set<std::string>>(value)) return JSONSafeSetInternal(*set);
  if (const auto* set = as<std::set<std::int64_t>>(value)) return convertList(*set);
  if (const auto* date = as<Date>(value)) return JSONSafeDateInternal(*date);
  if (const auto* date = as<std::chrono::system_clock::time_point>(value)) return toJsonString(*date);
  if (const auto* url = as<platform::Url>(value)) return JSONSafeURLInternal(*url);
  if (const auto* url = as<std::optional<platform::Url>>(value)) return JSONSafeURL(*url);
  if (const auto* error = as<Error>(value)) return JSONSafeErrorInternal(*error);
  if (const auto* error = as<ErrorPtr>(value)) return JSONSafeError(*error);
  if (const auto* error = as<std::shared_ptr<Error>>(value)) return JSONSafeError(*error);
  return nullptr;
}

Json JSONSafeArray(const std::optional<std::vector<std::any>>& list) {
  return list ? JSONSafeArrayInternal(*list) : Json(nullptr);
}

Json JSONSafeArrayInternal(const std::vector<std::any>& list) { return convertList(list); }

Json JSONSafeDictionary(const std::optional<std::map<std::string, std::any>>& map) {
  return map ? JSONSafeDictionaryInternal(*map) : Json(nullptr);
}

Json JSONSafeDictionaryInternal(const std::map<std::string, std::any>& map) { return convertMap(map); }

Json JSONSafeDictionaryInternal(const std::map<std::int64_t, std::any>& map) {
  Json out = Json::object();
  for (const auto& [key, element] : map) out[std::to_string(key)] = JSONSafeValue(element);
  return out;
}

Json JSONSafeSet(const std::optional<std::set<std::string>>& set) {
  return set ? JSONSafeSetInternal(*set) : Json(nullptr);
}

Json JSONSafeSetInternal(const std::set<std::string>& set) { return convertList(set); }

Json JSONSafeDate(const std::optional<Date>& date) { return date ? Json(JSONSafeDateInternal(*date)) : Json(nullptr); }

std::string JSONSafeDateInternal(Date date) { return toJsonString(date); }

Json JSONSafeURL(const std::optional<platform::Url>& url) {
  return url ? Json(JSONSafeURLInternal(*url)) : Json(nullptr);
}

std::string JSONSafeURLInternal(const platform::Url& url) { return url.absoluteString(); }

Json JSONSafeError(const ErrorPtr& error) { return error ? JSONSafeErrorInternal(*error) : Json(nullptr); }

Json JSONSafeErrorInternal(const Error& error) {
  return Json{{"domain", error.domain()},
              {"code", error.code()},
              {"localizedDescription", error.localizedDescription()},
              {"userInfo", error.userInfo().empty() ? Json(nullptr) : JSONSafeDictionaryInternal(error.userInfo())}};
}

}  // namespace ztk::detail
