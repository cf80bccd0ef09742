#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Device/Device.h"
#include "Platform/Web/WebEngine.h"
#include "Platform/Web/WebView.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The browser user agent that the SDK sends as "User-Agent" and gives to its web views,
// worked out once. First the engine's default user agent, which a new web view would report:
// the engine tells it without a view, or else a throw-away view does; when that is empty, the
// view's "navigator.userAgent", waited for while the main queue keeps running, for at most a
// few seconds; failing both, a text composed from the host application's name and version,
// the device and its system version.
class UserAgentService {
 public:
  // Makes a web view with a zero frame and the default configuration; null when there is
  // no web engine.
  using WebViewFactory = std::function<std::shared_ptr<platform::WebView>()>;
  // The engine's default user agent, known without a web view; none when it cannot tell.
  using EngineUserAgent = std::function<std::optional<std::string>()>;

  static constexpr std::chrono::milliseconds kEvaluationLimit{6000};
  static constexpr std::chrono::milliseconds kEvaluationStep{100};

  // The one instance, made by fromEngine() with the shared engine; its creation computes the
  // user agent and must run on the main thread. With a display no web view (and so no web
  // process) is made for it: the engine tells its default user agent.
  static UserAgentService& shared();

  // The service over `engine`: its default user agent, and its web views only when it cannot
  // tell that.
  static UserAgentService fromEngine(const platform::Device& device, const Json& hostInfoDictionary,
                                     std::shared_ptr<platform::WebEngine> engine);

  // Computes the user agent from the device, the host's info dictionary, the engine's default
  // user agent (an empty function: none) and the web views the factory makes (an empty
  // factory: none), which it makes only when the engine's default is missing or empty.
  UserAgentService(const platform::Device& device, const Json& hostInfoDictionary, WebViewFactory makeWebView,
                   EngineUserAgent engineUserAgent = {});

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
