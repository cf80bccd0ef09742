#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Device/Device.h"
#include "Platform/Web/WebView.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The browser user agent that the SDK sends as "User-Agent" and gives to its web views,
// worked out once. First the engine's default user agent of a throw-away web view; when
// that is empty, the view's "navigator.userAgent", waited for while the main queue keeps
// running, for at most a few seconds; failing both, a text composed from the host
// application's name and version, the device and its system version.
class UserAgentService {
 public:
  // Makes a web view with a zero frame and the default configuration; null when there is
  // no web engine.
  using WebViewFactory = std::function<std::shared_ptr<platform::WebView>()>;

  static constexpr std::chrono::milliseconds kEvaluationLimit{6000};
  static constexpr std::chrono::milliseconds kEvaluationStep{100};

  // The one instance; its creation computes the user agent and must run on the main thread.
  static UserAgentService& shared();

  // Computes the user agent from the device, the host's info dictionary and the web views
  // the factory makes (an empty factory: none).
  UserAgentService(const platform::Device& device, const Json& hostInfoDictionary, WebViewFactory makeWebView);

  // Never changes after creation; may be read from any thread.
  const std::string& userAgent() const { return userAgent_; }

  // "<name>/<version> (<device>; CPU <family> OS <system version>)" with the host's
  // "CFBundleName" and "CFBundleShortVersionString" (empty when missing) and every comma
  // of the system version replaced by "_".
  static std::string composeUserAgent(const platform::Device& device, const Json& hostInfoDictionary);

 private:
  std::string userAgent_;
};

}  // namespace ztk::detail
