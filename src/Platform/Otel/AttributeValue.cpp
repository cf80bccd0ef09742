#include "Platform/Otel/AttributeValue.h"

namespace ztk::platform::otel {

AttributeValue AttributeValue::array(std::vector<AttributeValue> values) {
  AttributeValue result;
  result.value_ = std::make_shared<const std::vector<AttributeValue>>(std::move(values));
  return result;
}

AttributeValue::AttributeValue(std::vector<std::string> values) {
  for (auto& text : values) text = utf8::repaired(std::move(text));
  value_ = std::move(values);
}

AttributeValue AttributeValue::keyValueList(Attributes values) {
  utf8::repairKeys(values);
  AttributeValue result;
  result.value_ = std::make_shared<const Attributes>(std::move(values));
  return result;
}

const std::vector<AttributeValue>& AttributeValue::asArray() const { return *std::get<Array>(value_); }

const Attributes& AttributeValue::asKeyValueList() const { return *std::get<List>(value_); }

bool AttributeValue::operator==(const AttributeValue& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Array:
      return asArray() == other.asArray();
    case Kind::KeyValueList:
      return asKeyValueList() == other.asKeyValueList();
    default:
      return value_ == other.value_;
  }
}

}  // namespace ztk::platform::otel
