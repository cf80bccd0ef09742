#include "Model/ChannelCredentialsWebViewConfig.h"

#include "Model/CookieDTO.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<ChannelCredentialsWebViewConfig> ChannelCredentialsWebViewConfig::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto config = std::make_shared<ChannelCredentialsWebViewConfig>();
  config->Url = record::text(d, "Url");
  config->DoneExpression = record::text(d, "DoneExpression");
  config->AutoFillJavaScript = record::text(d, "AutoFillJavaScript");
  config->PagesJavaScript = record::text(d, "PagesJavaScript");
  config->LocalSettingsScript = record::text(d, "LocalSettingsScript");
  config->UserAgent = record::text(d, "UserAgent");
  if (const Json* cookies = record::find(d, "Cookies"); cookies && cookies->is_array()) {
    for (const auto& element : *cookies) {
      auto record = CookieDTO::loadFromDictionary(element);
      if (auto cookie = record ? record->toNSHTTPCookie() : nullptr) config->Cookies.push_back(std::move(cookie));
    }
  }
  if (const Json* headers = record::find(d, "Headers"); headers && headers->is_object()) config->Headers = *headers;
  return config;
}

}  // namespace ztk::detail
