#include "Common/UserAgentService.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Web/WebEngine.h"

namespace ztk::detail {

namespace {

std::string infoText(const Json& info, const char* key) {
  if (!info.is_object()) return {};
  auto it = info.find(key);
  return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What the script evaluation hands back; shared with its completion, which may come after
// the wait has given up.
struct Evaluation {
  std::mutex mutex;
  std::optional<std::string> value;
  std::atomic<bool> finished{false};
};

// Evaluates "navigator.userAgent" and turns the main queue in steps until the evaluation
// has finished or the limit has passed on the main queue's clock. Without a main queue to
// turn on this thread there is nothing to wait with, and the wait ends at once.
std::optional<std::string> evaluateNavigatorUserAgent(platform::WebView& webView) {
  auto evaluation = std::make_shared<Evaluation>();
  webView.evaluateJavaScript("navigator.userAgent", [evaluation](std::optional<Json> value, ErrorPtr) {
    if (value && value->is_string()) {
      std::lock_guard lock(evaluation->mutex);
      evaluation->value = value->get<std::string>();
    }
    evaluation->finished = true;
  });

  auto& main = platform::MainQueue::shared();
  const auto clock = main.clock();
  const auto deadline = clock->now() + UserAgentService::kEvaluationLimit;
  while (!evaluation->finished) {
    if (clock->now() >= deadline) break;
    if (main.isBound() && !main.isCurrent()) break;
    main.runUntil([&] { return evaluation->finished.load(); }, UserAgentService::kEvaluationStep);
  }
  std::lock_guard lock(evaluation->mutex);
  return evaluation->value;
}

}  // namespace

UserAgentService& UserAgentService::shared() {
  // Without a display the engine tells nothing and makes no view, and then the composed text
  // is the answer.
  static auto* instance = new UserAgentService(fromEngine(
      *platform::Device::current(), platform::HostBundle::shared().infoDictionary(), platform::WebEngine::shared()));
  return *instance;
}

UserAgentService UserAgentService::fromEngine(const platform::Device& device, const Json& hostInfoDictionary,
                                              std::shared_ptr<platform::WebEngine> engine) {
  return UserAgentService(
      device, hostInfoDictionary, [engine] { return engine->makeWebView(platform::WebViewConfiguration{}); },
      [engine] { return engine->defaultUserAgent(); });
}

UserAgentService::UserAgentService(const platform::Device& device, const Json& hostInfoDictionary,
                                   WebViewFactory makeWebView, EngineUserAgent engineUserAgent) {
  std::optional<std::string> result;
  try {
    if (engineUserAgent) result = engineUserAgent();
    // A throw-away view only when the engine could not tell its default without one.
    std::shared_ptr<platform::WebView> webView = (!result || result->empty()) && makeWebView ? makeWebView() : nullptr;
    if (webView) {
      result = webView->userAgent();
      if (!result || result->empty()) result = evaluateNavigatorUserAgent(*webView);
    }
    if (!result || result->empty()) result = composeUserAgent(device, hostInfoDictionary);
  } catch (const std::exception&) {
    // A failing platform call ends the computation with what was obtained before it.
  }
  userAgent_ = result && !result->empty() ? *result : std::string();
}

std::string UserAgentService::composeUserAgent(const platform::Device& device, const Json& hostInfoDictionary) {
  using platform::UserInterfaceIdiom;
  const auto idiom = device.userInterfaceIdiom();
  const char* deviceName = idiom == UserInterfaceIdiom::TV    ? "Apple TV"
                           : idiom == UserInterfaceIdiom::Pad ? "iPad"
                                                              : "iPhone";
  const char* family = idiom == UserInterfaceIdiom::Pad ? "iPad" : "iPhone";
  std::string version = device.systemVersion();
  std::replace(version.begin(), version.end(), ',', '_');
  return infoText(hostInfoDictionary, "CFBundleName") + "/" +
         infoText(hostInfoDictionary, "CFBundleShortVersionString") + " (" + deviceName + "; CPU " + family + " OS " +
         version + ")";
}

}  // namespace ztk::detail
