#include "View/WebViewHelper.h"

#include "Platform/Net/Url.h"
#include "View/WebViewJSI.h"

namespace ztk::detail {

std::shared_ptr<platform::WebEngine> WebViewHelper::processPool() { return platform::WebEngine::shared(); }

platform::WebViewConfiguration WebViewHelper::createConfiguration(
    std::shared_ptr<platform::UserContentController> userContentController) {
  platform::WebViewConfiguration configuration;
  if (userContentController) configuration.userContentController = std::move(userContentController);
  configuration.javaScriptCanOpenWindowsAutomatically = true;
  configuration.allowsContentJavaScript = true;
  return configuration;
}

std::shared_ptr<platform::WebView> WebViewHelper::createWebView(
    const platform::WebViewConfiguration& configuration, std::weak_ptr<platform::UIDelegate> uiDelegate,
    std::weak_ptr<platform::NavigationDelegate> navigationDelegate) {
  auto view = processPool()->makeWebView(configuration);
  if (!view) return nullptr;
  view->setUIDelegate(std::move(uiDelegate));
  view->setNavigationDelegate(std::move(navigationDelegate));
  view->setAllowsBackForwardNavigationGestures(true);
  // Black, not the engine's white, until the page paints.
  view->setOpaque(false);
  view->setBackgroundColor({0, 0, 0, 1});
  return view;
}

namespace {

// "scheme://host" with an IPv6 host in brackets.
std::string schemeAndHost(const platform::Url& url) {
  const bool ipv6 = url.host().find(':') != std::string::npos;
  return url.scheme() + "://" + (ipv6 ? "[" + url.host() + "]" : url.host());
}

}  // namespace

std::string WebViewHelper::redactedUrl(const std::string& url) {
  if (auto parsed = platform::Url::parse(url)) {
    std::string text = schemeAndHost(*parsed);
    if (parsed->port()) text += ":" + std::to_string(*parsed->port());
    return text + parsed->path();
  }
  return url.substr(0, url.find_first_of("?#"));
}

std::string WebViewHelper::loggedUrl(const std::string& url) {
  return printableForLog(redactedUrl(url), WebViewTelemetryJSI::kMaxLoggedTextBytes);
}

std::optional<std::string> WebViewHelper::webOrigin(const std::string& url) {
  auto parsed = platform::Url::parse(url);
  if (!parsed || !parsed->isHttpOrHttps()) return std::nullopt;
  const bool ownPort = !parsed->port() || *parsed->port() == (parsed->scheme() == "http" ? 80 : 443);
  return schemeAndHost(*parsed) + (ownPort ? std::string() : ":" + std::to_string(*parsed->port()));
}

}  // namespace ztk::detail
