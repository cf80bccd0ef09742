#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Web/WebEngine.h"

namespace ztk::detail {

// Builds every web view of the SDK the same way: one engine (process pool) for the process,
// and for each configuration a new website data store that lives in memory only, so nothing
// a page stores outlives its view or reaches another one. Main queue only.
class WebViewHelper {
 public:
  // The engine every SDK web view shares (the same object for the life of the process,
  // unless a test installs another).
  static std::shared_ptr<platform::WebEngine> processPool();

  // A configuration over the content controller: scripts may open windows (the screens
  // decide what a new window does), page scripts run, the data store is private.
  static platform::WebViewConfiguration createConfiguration(
      std::shared_ptr<platform::UserContentController> userContentController);

  // A view with the delegates (held weakly), back and forward swipes allowed and a black
  // background until its page paints; null when the engine cannot make views here.
  static std::shared_ptr<platform::WebView> createWebView(
      const platform::WebViewConfiguration& configuration, std::weak_ptr<platform::UIDelegate> uiDelegate,
      std::weak_ptr<platform::NavigationDelegate> navigationDelegate);

  // A page URL as log lines and telemetry carry it: scheme, host (and port) and path,
  // without user info, query or fragment; for a text that is no URL with a host, the part
  // before its first "?" or "#".
  static std::string redactedUrl(const std::string& url);
  // The redacted URL as a log line quotes it: a page chooses its own URL, so it is bounded and
  // its control characters escaped as every page text a log line quotes (printableForLog).
  static std::string loggedUrl(const std::string& url);
  // The origin of an http or https URL as its page's script reads it in location.origin
  // ("https://host", a port only when it is not the scheme's own); none for other texts.
  static std::optional<std::string> webOrigin(const std::string& url);
};

}  // namespace ztk::detail
