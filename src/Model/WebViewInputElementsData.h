#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Model/WebViewFormFieldData.h"

namespace ztk::detail {

// The remembered login form fields of one channel ("inputElements"); its JSON text is
// what the keychain keeps per channel.
class WebViewInputElementsData {
 public:
  std::optional<std::vector<std::shared_ptr<WebViewFormFieldData>>> InputElements;

  static std::shared_ptr<WebViewInputElementsData> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;
};

}  // namespace ztk::detail
