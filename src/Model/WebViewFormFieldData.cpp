#include "Model/WebViewFormFieldData.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<WebViewFormFieldData> WebViewFormFieldData::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto field = std::make_shared<WebViewFormFieldData>();
  field->ID = record::text(d, "id");
  field->Name = record::text(d, "name");
  field->Value = record::text(d, "value");
  field->Type = record::text(d, "type");
  field->WindowId = record::text(d, "windowId");
  field->WindowSrc = record::text(d, "windowSrc");
  return field;
}

Json WebViewFormFieldData::toDictionary() const {
  return Json{
      {"id", record::write(ID)},     {"name", record::write(Name)},         {"value", record::write(Value)},
      {"type", record::write(Type)}, {"windowId", record::write(WindowId)}, {"windowSrc", record::write(WindowSrc)}};
}

}  // namespace ztk::detail
