#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/HttpCookie.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The web-login configuration of a channel. Read only.
class ChannelCredentialsWebViewConfig {
 public:
  std::optional<std::string> Url;
  std::optional<std::string> DoneExpression;
  std::optional<std::string> AutoFillJavaScript;
  std::optional<std::string> PagesJavaScript;
  std::optional<std::string> LocalSettingsScript;
  std::optional<std::string> UserAgent;
  // PascalCase cookie objects made into platform cookies; ones that fail are left out.
  std::vector<platform::HttpCookiePtr> Cookies;
  // The "Headers" object as it came, values unchanged; empty unless an object came.
  Json Headers = Json::object();

  static std::shared_ptr<ChannelCredentialsWebViewConfig> loadFromDictionary(const Json& dictionary);
};

}  // namespace ztk::detail
