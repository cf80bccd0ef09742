#include "Platform/Otel/Limits.h"

#include <limits>

namespace ztk::platform::otel::limits {

namespace {

std::string cut(const std::string& text, std::size_t length) {
  if (text.size() <= length) return text;
  std::size_t end = length;
  // Never end inside a multi-byte character: step back over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

AttributeValue truncate(AttributeValue value, std::size_t length) {
  if (length == std::numeric_limits<std::size_t>::max()) return value;
  if (value.kind() == AttributeValue::Kind::String) {
    if (value.asString().size() <= length) return value;
    return AttributeValue(cut(value.asString(), length));
  }
  if (value.kind() == AttributeValue::Kind::StringArray) {
    std::vector<std::string> texts = value.asStringArray();
    for (auto& text : texts) text = cut(text, length);
    return AttributeValue(std::move(texts));
  }
  return value;
}

bool put(Attributes& attributes, const std::string& key, AttributeValue value, std::size_t count, std::size_t length) {
  auto found = attributes.find(key);
  if (found != attributes.end()) {
    found->second = truncate(std::move(value), length);
    return true;
  }
  if (attributes.size() >= count) return false;
  attributes.emplace(key, truncate(std::move(value), length));
  return true;
}

std::uint32_t keepFirst(Attributes& attributes, std::size_t count, std::size_t length) {
  std::uint32_t dropped = 0;
  while (attributes.size() > count) {
    attributes.erase(std::prev(attributes.end()));
    ++dropped;
  }
  if (length != std::numeric_limits<std::size_t>::max()) {
    for (auto& [key, value] : attributes) value = truncate(std::move(value), length);
  }
  return dropped;
}

}  // namespace ztk::platform::otel::limits
