#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Device/Device.h"
#include "Platform/Web/WebEngine.h"
#include "Platform/Web/WebView.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The browser user agent that the SDK sends as "User-Agent" and gives to its web views,
// worked out once. First the engine's default user agent, which a new web view would report:
// asked of a process of the engine's own when it has one (then the service is made at once
// and the text waited for when first read), or told by the engine here without a view, or
// else by a throw-away view; when that is empty, the view's "navigator.userAgent", waited for
// while the main queue keeps running, for at most a few seconds; failing all, a text composed
// from the host application's name and version, the device and its system version.
class UserAgentService {
 public:
  // Makes a web view with a zero frame and the default configuration; null when there is
  // no web engine.
  using WebViewFactory = std::function<std::shared_ptr<platform::WebView>()>;
  // The engine's default user agent, known without a web view; none when it cannot tell.
  using EngineUserAgent = std::function<std::optional<std::string>()>;
  // The engine's default user agent, worked out elsewhere; blocks, on a thread of the
  // service's own. None when it cannot tell.
  using UserAgentLookup = platform::WebEngine::UserAgentLookup;

  static constexpr std::chrono::milliseconds kEvaluationLimit{6000};
  static constexpr std::chrono::milliseconds kEvaluationStep{100};
  // How long a reader waits for a lookup that is still under way (and, on another thread
  // than the service's own, for the ways of this process after a failed lookup) before it
  // goes on without it.
  static constexpr std::chrono::milliseconds kLookupWaitLimit{15000};

  // The one instance, made by fromEngine() with the shared engine on the main thread. With
  // a display it makes no web view (and so starts no web process) for the text, and does not
  // wait for it either: the engine's own process works it out meanwhile.
  static UserAgentService& shared();

  // The service over `engine`: the engine's lookup when it has one, else its default user
  // agent, and its web views only when it cannot tell that.
  static UserAgentService fromEngine(const platform::Device& device, const Json& hostInfoDictionary,
                                     std::shared_ptr<platform::WebEngine> engine);

  // Computes the user agent from the device, the host's info dictionary, the engine's default
  // user agent (an empty function: none) and the web views the factory makes (an empty
  // factory: none), which it makes only when the engine's default is missing or empty. With
  // a lookup, that runs on a thread of its own and this returns at once; the other ways
  // then serve only when the lookup fails, on the thread that made the service.
  UserAgentService(const platform::Device& device, const Json& hostInfoDictionary, WebViewFactory makeWebView,
                   EngineUserAgent engineUserAgent = {}, UserAgentLookup lookup = {},
                   std::chrono::milliseconds lookupWaitLimit = kLookupWaitLimit);
  UserAgentService(UserAgentService&&) noexcept = default;
  UserAgentService& operator=(UserAgentService&&) = delete;
  // Waits for the lookup's thread.
  ~UserAgentService();

  // The user agent, the same text at every call, from any thread. While the lookup is still
  // under way it is waited for. Should the lookup fail, the thread that made the service works
  // the text out the other ways (the main queue does so as soon as the lookup has failed, when
  // it runs on that thread), and other threads wait for that; a reader that has waited
  // lookupWaitLimit in vain settles the text as the composed one.
  const std::string& userAgent() const;

  // "<name>/<version> (<device>; CPU <family> OS <system version>)" with the host's
  // "CFBundleName" and "CFBundleShortVersionString" (empty when missing) and every comma
  // of the system version replaced by "_".
  static std::string composeUserAgent(const platform::Device& device, const Json& hostInfoDictionary);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread lookup_;
};

}  // namespace ztk::detail
