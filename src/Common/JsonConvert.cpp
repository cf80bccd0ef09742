#include "Common/JsonConvert.h"

#include <cmath>
#include <stdexcept>

#include "Platform/Codec/BoundedDecode.h"

namespace ztk::detail {

namespace {

// Looks for a number JSON cannot represent. Iterative, so deep nesting cannot exhaust
// the stack here.
bool holdsNonFiniteNumber(const Json& root) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_number_float() && !std::isfinite(value->get<double>())) return true;
    if (value->is_structured()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
  return false;
}

std::optional<std::string> dump(const std::optional<Json>& value) {
  if (!value) return std::string("null");
  if (holdsNonFiniteNumber(*value)) throw std::invalid_argument("JSON cannot hold an infinite or NaN number");
  try {
    return value->dump();
  } catch (const Json::exception&) {
    return std::nullopt;  // a text that is not valid UTF-8
  }
}

// Nesting is bounded before anything is built: writing or copying a value recurses once per
// level, so a value nested without bound from outside could exhaust the stack later on.
std::optional<Json> parse(const char* begin, const char* end) {
  return platform::parseBoundedJson(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

}  // namespace

std::optional<JsonConvert::Bytes> JsonConvert::serializeToData(const std::optional<Json>& value) {
  auto text = dump(value);
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

std::optional<std::string> JsonConvert::serializeToString(const std::optional<Json>& value) { return dump(value); }

std::optional<Json> JsonConvert::deserializeFromData(std::span<const std::uint8_t> data) {
  const auto* begin = reinterpret_cast<const char*>(data.data());
  return parse(begin, begin + data.size());
}

std::optional<Json> JsonConvert::deserializeFromString(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return Json(nullptr);
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return parse(text.data(), text.data() + text.size());
}

}  // namespace ztk::detail
