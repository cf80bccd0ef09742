#include "Model/WebViewInputElementsData.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<WebViewInputElementsData> WebViewInputElementsData::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto data = std::make_shared<WebViewInputElementsData>();
  data->InputElements = record::list<WebViewFormFieldData>(d, "inputElements");
  return data;
}

Json WebViewInputElementsData::toDictionary() const { return Json{{"inputElements", record::write(InputElements)}}; }

}  // namespace ztk::detail
