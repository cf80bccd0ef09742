#include "Common/UserAgentService.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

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

// What the readers share with the lookup's thread.
struct UserAgentService::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> text;  // once set, never changed
  bool lookupEnded = false;
  bool computing = false;  // the ways of this process are running on the home thread

  std::string composed;
  WebViewFactory makeWebView;
  EngineUserAgent engineUserAgent;
  // The thread that made the service, the only one where the engine may be used.
  std::thread::id home = std::this_thread::get_id();
  std::chrono::milliseconds lookupWaitLimit{};

  // The engine's default, a throw-away view's, its script's or the composed text; the empty
  // text when a platform call failed before any of them was obtained.
  std::string computeHere() const {
    std::optional<std::string> result;
    try {
      if (engineUserAgent) result = engineUserAgent();
      // A throw-away view only when the engine could not tell its default without one.
      std::shared_ptr<platform::WebView> webView =
          (!result || result->empty()) && makeWebView ? makeWebView() : nullptr;
      if (webView) {
        result = webView->userAgent();
        if (!result || result->empty()) result = evaluateNavigatorUserAgent(*webView);
      }
      if (!result || result->empty()) result = composed;
    } catch (const std::exception&) {
      // A failing platform call ends the computation with what was obtained before it.
    }
    return result && !result->empty() ? *result : std::string();
  }

  void settle(std::string value) {
    if (!text) text = std::move(value);
    changed.notify_all();
  }

  const std::string& get() {
    std::unique_lock lock(mutex);
    if (text) return *text;
    if (std::this_thread::get_id() != home) {
      if (!changed.wait_for(lock, lookupWaitLimit, [this] { return text.has_value(); })) settle(composed);
      return *text;
    }
    changed.wait_for(lock, lookupWaitLimit, [this] { return text || lookupEnded; });
    if (text) return *text;
    // Asked again from a task that the script's wait below runs: that computation cannot be
    // waited for here.
    if (computing) {
      settle(composed);
      return *text;
    }
    computing = true;
    lock.unlock();
    std::string value = computeHere();
    lock.lock();
    computing = false;
    settle(std::move(value));
    return *text;
  }
};

UserAgentService& UserAgentService::shared() {
  // Without a display the engine tells nothing and makes no view, and then the composed text
  // is the answer.
  static auto* instance = new UserAgentService(fromEngine(
      *platform::Device::current(), platform::HostBundle::shared().infoDictionary(), platform::WebEngine::shared()));
  return *instance;
}

UserAgentService UserAgentService::fromEngine(const platform::Device& device, const Json& hostInfoDictionary,
                                              std::shared_ptr<platform::WebEngine> engine) {
  auto lookup = engine->defaultUserAgentLookup();
  return UserAgentService(
      device, hostInfoDictionary, [engine] { return engine->makeWebView(platform::WebViewConfiguration{}); },
      [engine] { return engine->defaultUserAgent(); }, std::move(lookup));
}

UserAgentService::UserAgentService(const platform::Device& device, const Json& hostInfoDictionary,
                                   WebViewFactory makeWebView, EngineUserAgent engineUserAgent, UserAgentLookup lookup,
                                   std::chrono::milliseconds lookupWaitLimit)
    : state_(std::make_shared<State>()) {
  state_->composed = composeUserAgent(device, hostInfoDictionary);
  state_->makeWebView = std::move(makeWebView);
  state_->engineUserAgent = std::move(engineUserAgent);
  state_->lookupWaitLimit = lookupWaitLimit;
  if (lookup) {
    auto& main = platform::MainQueue::shared();
    // Should the lookup fail, the main queue works the text out as soon as it can, when it
    // runs here: the readers elsewhere need not wait for one of their own to come here.
    const bool mainIsHome = main.isBound() && main.isCurrent();
    try {
      lookup_ = std::thread([state = state_, lookup = std::move(lookup), mainIsHome] {
        std::optional<std::string> value;
        try {
          value = lookup();
        } catch (const std::exception&) {
          // A failing lookup is one that found nothing.
        }
        bool fallBack = false;
        {
          std::lock_guard lock(state->mutex);
          state->lookupEnded = true;
          if (value && !value->empty()) state->settle(std::move(*value));
          state->changed.notify_all();
          fallBack = !state->text && mainIsHome;
        }
        // Only for as long as the service is there: its ways may use what its maker owns.
        if (fallBack) {
          platform::MainQueue::shared().post([weak = std::weak_ptr<State>(state)] {
            if (auto alive = weak.lock()) alive->get();
          });
        }
      });
      return;
    } catch (const std::system_error&) {
      // No thread to spare: the text is worked out here and now, as without a lookup.
    }
  }
  state_->settle(state_->computeHere());
}

UserAgentService::~UserAgentService() {
  if (lookup_.joinable()) lookup_.join();
}

const std::string& UserAgentService::userAgent() const { return state_->get(); }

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
