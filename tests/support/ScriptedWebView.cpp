#include "support/ScriptedWebView.h"

#include <algorithm>
#include <stdexcept>

#include "Platform/Dispatch/MainQueue.h"
#include "View/WebViewHelper.h"
#include "support/MainQueuePump.h"

namespace ztk::test {

namespace {

void onMain(std::function<void()> task) { platform::MainQueue::shared().post(std::move(task)); }

ErrorPtr scriptError(const std::string& message) {
  return platform::makeWebError(platform::WebErrorDomain::JavaScript, 699, message);
}

}  // namespace

void ScriptedDataStore::getAllCookies(std::function<void(std::vector<platform::HttpCookiePtr>)> completion) {
  onMain([completion = std::move(completion), copy = cookies] { completion(copy); });
}

void ScriptedDataStore::setCookie(platform::HttpCookiePtr cookie, std::function<void()> completion) {
  std::erase_if(cookies, [&](const platform::HttpCookiePtr& c) {
    return c->name() == cookie->name() && c->domain() == cookie->domain() && c->path() == cookie->path();
  });
  cookies.push_back(std::move(cookie));
  onMain(std::move(completion));
}

void ScriptedDataStore::deleteCookie(platform::HttpCookiePtr cookie, std::function<void()> completion) {
  std::erase_if(cookies, [&](const platform::HttpCookiePtr& c) {
    return c->name() == cookie->name() && c->domain() == cookie->domain() && c->path() == cookie->path();
  });
  onMain(std::move(completion));
}

void ScriptedDataStore::fetchDataRecords(std::function<void(std::vector<platform::WebsiteDataRecord>)> completion) {
  onMain([completion = std::move(completion), copy = records] { completion(copy); });
}

void ScriptedDataStore::removeData(const std::vector<platform::WebsiteDataRecord>& removed,
                                   std::function<void()> completion) {
  std::erase_if(records, [&](const platform::WebsiteDataRecord& r) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](const platform::WebsiteDataRecord& x) { return x.displayName == r.displayName; });
  });
  onMain(std::move(completion));
}

ScriptedWebView::ScriptedWebView(platform::WebViewConfiguration configuration)
    : configuration_(std::move(configuration)) {}

std::optional<std::string> ScriptedWebView::userAgent() const {
  if (userAgentThrows) throw std::runtime_error("engine gone");
  return defaultUserAgent;
}

void ScriptedWebView::evaluateJavaScript(const std::string& script, platform::ScriptWorld world,
                                         EvaluationCompletion completion) {
  record(Evaluation{script, world}, [completion = std::move(completion)](const Answer& answer) {
    if (answer.error) {
      completion(std::nullopt, scriptError(*answer.error));
    } else {
      completion(answer.value, nullptr);
    }
  });
}

void ScriptedWebView::evaluateJavaScriptInDocument(const std::string& origin, const std::string& script,
                                                   DocumentEvaluationCompletion completion) {
  using Outcome = platform::DocumentEvaluation::Outcome;
  if (!withExtension) {
    onMain([completion = std::move(completion)] { completion(platform::DocumentEvaluation{}); });
    return;
  }
  // The document is judged when the page answers, as the engine judges it when the script
  // arrives.
  record(Evaluation{script, platform::ScriptWorld::Page, origin},
         [weak = weak_from_this(), origin, completion = std::move(completion)](const Answer& answer) {
           auto self = weak.lock();
           const bool shown = self && detail::WebViewHelper::webOrigin(self->url_) == origin;
           if (answer.unhandled) {
             if (self) self->pageTakesScripts_ = false;
             completion(platform::DocumentEvaluation{Outcome::Unhandled, {}});
           } else if (answer.notRun || !shown) {
             completion(platform::DocumentEvaluation{});
           } else if (answer.error) {
             completion(platform::DocumentEvaluation{Outcome::Threw, *answer.error});
           } else {
             completion(platform::DocumentEvaluation{Outcome::Ran, {}});
           }
         });
}

void ScriptedWebView::record(Evaluation evaluation, std::function<void(const Answer&)> answered) {
  evaluations_.push_back(evaluation);
  std::optional<Answer> answer;
  if (responder_) {
    answer = responder_(evaluation);
  } else {
    answer = Answer{};
  }
  if (!answer) {
    pending_.push_back(std::move(answered));
    return;
  }
  onMain([answered = std::move(answered), answer = *answer] { answered(answer); });
}

void ScriptedWebView::answerPending(Answer answer) {
  if (pending_.empty()) return;
  auto answered = std::move(pending_.front());
  pending_.pop_front();
  onMain([answered = std::move(answered), answer = std::move(answer)] { answered(answer); });
}

void ScriptedWebView::load(const platform::WebRequest& request) {
  loads_.push_back(request);
  loading_ = true;
  changed();
}

void ScriptedWebView::changed() {
  if (observer_) onMain(observer_);
}

bool ScriptedWebView::postMessage(const std::string& name, Json body, platform::ScriptWorld world,
                                  platform::FrameInfo frame) {
  if (!frame.isMainFrame && world == platform::ScriptWorld::Sdk) return false;
  const auto& handlers = configuration_.userContentController->handlers();
  auto it = handlers.find(name);
  if (it == handlers.end()) return false;
  if (world == platform::ScriptWorld::Page && it->second.exposure != platform::UserContentController::Exposure::Page)
    return false;
  if (frame.url.empty()) frame.url = url_;
  frame.world = world;
  bool delivered = false;
  platform::ScriptMessage message{name, std::move(body), world, frame};
  onMain([self = shared_from_this(), handler = it->second.handler, message, &delivered] {
    if (auto h = handler.lock()) {
      h->didReceiveScriptMessage(*self, message);
      delivered = true;
    }
  });
  pumpPending();
  return delivered;
}

std::optional<platform::NavigationPolicy> ScriptedWebView::decideAction(const platform::NavigationAction& action) {
  auto delegate = navigationDelegate_.lock();
  if (!delegate) return platform::NavigationPolicy::Allow;
  auto decided = std::make_shared<std::optional<platform::NavigationPolicy>>();
  onMain([self = shared_from_this(), delegate, action, decided] {
    delegate->decidePolicyForNavigationAction(*self, action,
                                              [decided](platform::NavigationPolicy policy) { *decided = policy; });
  });
  pumpPending();
  return *decided;
}

std::optional<platform::NavigationPolicy> ScriptedWebView::decideResponse(
    const platform::NavigationResponse& response) {
  auto delegate = navigationDelegate_.lock();
  if (!delegate) return platform::NavigationPolicy::Allow;
  auto decided = std::make_shared<std::optional<platform::NavigationPolicy>>();
  onMain([self = shared_from_this(), delegate, response, decided] {
    delegate->decidePolicyForNavigationResponse(*self, response,
                                                [decided](platform::NavigationPolicy policy) { *decided = policy; });
  });
  // The delegate stores the response's cookies first; the data store answers on the main
  // queue too.
  pumpPending();
  return *decided;
}

platform::NavigationId ScriptedWebView::startLoad(bool pump) {
  loading_ = true;
  progress_ = 0.1;
  ++navigation_;
  onMain([self = shared_from_this(), delegate = navigationDelegate_.lock()] {
    if (delegate) delegate->didStartProvisionalNavigation(*self);
  });
  if (pump) pumpPending();
  return navigation_;
}

void ScriptedWebView::failLoad(platform::NavigationId navigation, const Error& failure, bool pump) {
  loading_ = false;
  onMain([self = shared_from_this(), delegate = navigationDelegate_.lock(), navigation, failure] {
    if (delegate) delegate->didFailProvisionalNavigation(*self, navigation, failure);
  });
  if (pump) pumpPending();
  changed();
}

void ScriptedWebView::finishLoad(const std::string& url, const std::string& title, std::optional<Error> failure) {
  auto delegate = navigationDelegate_.lock();
  const auto navigation = startLoad();
  if (failure) {
    failLoad(navigation, *failure);
    return;
  }
  decideResponse(platform::NavigationResponse{url, 200, {}, "text/html", true});
  url_ = url;
  title_ = title;
  progress_ = 0.5;
  onMain([self = shared_from_this(), delegate] {
    if (delegate) delegate->didCommitNavigation(*self);
  });
  pumpPending();
  loading_ = false;
  progress_ = 1.0;
  changed();
  onMain([self = shared_from_this(), delegate] {
    if (delegate) delegate->didFinishNavigation(*self);
  });
  pumpPending();
}

std::optional<std::optional<std::string>> ScriptedWebView::prompt(const std::string& text,
                                                                  const std::string& defaultText, bool fromSdkWorld) {
  return prompt(
      text, defaultText,
      fromSdkWorld ? platform::FrameInfo{true, url_, platform::ScriptWorld::Sdk} : platform::FrameInfo{false, {}});
}

std::optional<std::optional<std::string>> ScriptedWebView::prompt(const std::string& text,
                                                                  const std::string& defaultText,
                                                                  platform::FrameInfo frame) {
  auto delegate = uiDelegate_.lock();
  if (!delegate) return std::optional<std::string>();
  auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
  onMain([self = shared_from_this(), delegate, text, defaultText, frame, answer] {
    delegate->runJavaScriptTextInputPanel(*self, text, defaultText, frame,
                                          [answer](std::optional<std::string> value) { *answer = std::move(value); });
  });
  pumpPending();
  return *answer;
}

std::optional<bool> ScriptedWebView::confirm(const std::string& message) {
  auto delegate = uiDelegate_.lock();
  if (!delegate) return false;
  auto answer = std::make_shared<std::optional<bool>>();
  onMain([self = shared_from_this(), delegate, message, answer] {
    delegate->runJavaScriptConfirmPanel(*self, message, platform::FrameInfo{false, {}},
                                        [answer](bool value) { *answer = value; });
  });
  pumpPending();
  return *answer;
}

bool ScriptedWebView::alert(const std::string& message) {
  auto delegate = uiDelegate_.lock();
  if (!delegate) return true;
  auto answered = std::make_shared<bool>(false);
  onMain([self = shared_from_this(), delegate, message, answered] {
    delegate->runJavaScriptAlertPanel(*self, message, platform::FrameInfo{false, {}}, [answered] { *answered = true; });
  });
  pumpPending();
  return *answered;
}

std::shared_ptr<platform::WebView> ScriptedWebEngine::makeWebView(const platform::WebViewConfiguration& configuration) {
  if (!available) return nullptr;
  auto view = std::make_shared<ScriptedWebView>(configuration);
  view->defaultUserAgent = userAgent;
  views.push_back(view);
  return view;
}

std::shared_ptr<ScriptedWebView> ScriptedWebEngine::lastView() const {
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if (auto view = it->lock()) return view;
  }
  return nullptr;
}

ScopedScriptedWebEngine::ScopedScriptedWebEngine() : engine_(std::make_shared<ScriptedWebEngine>()) {
  platform::WebEngine::setShared(engine_);
}

ScopedScriptedWebEngine::~ScopedScriptedWebEngine() { platform::WebEngine::setShared(nullptr); }

}  // namespace ztk::test
