#include "View/WebViewHelper.h"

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
  return view;
}

}  // namespace ztk::detail
