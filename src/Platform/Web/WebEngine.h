#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Web/WebView.h"

namespace ztk::platform {

// How a web view is made.
struct WebViewConfiguration {
  std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
  bool javaScriptCanOpenWindowsAutomatically = false;
  bool allowsContentJavaScript = true;
  // Every view gets a new website data store of its own that lives in memory only; there is
  // no persistent store.
};

// The web engine: the process pool that every web view of the SDK shares, and the maker of
// web views. Used on the main queue only.
//
// shared() is the WebKitGTK engine unless a test has installed another (the scripted
// double). The engine starts its web processes lazily; without a display it cannot make
// views, and makeWebView() then returns null.
class WebEngine {
 public:
  virtual ~WebEngine() = default;

  static std::shared_ptr<WebEngine> shared();
  // For tests: makes `engine` the shared one (null restores the real engine).
  static void setShared(std::shared_ptr<WebEngine> engine);

  // Null when the engine cannot make views here (no display, no engine).
  virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) = 0;
  // The engine's default user agent, known without a page; none when it cannot tell.
  virtual std::optional<std::string> defaultUserAgent() = 0;

  // Works out what defaultUserAgent() tells in a process of its own, so that this process
  // need not set up the engine for it; blocks until it knows or gives up, on any thread.
  using UserAgentLookup = std::function<std::optional<std::string>()>;
  // The lookup, or an empty function when there is none here (no display, no program).
  virtual UserAgentLookup defaultUserAgentLookup() { return {}; }
};

}  // namespace ztk::platform
