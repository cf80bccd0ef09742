#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Web/WebEngine.h"

namespace ztk::test {

// The scripted double of the web port. A test plays the page: it answers evaluations,
// posts messages, raises panels and drives navigations, and sees what the SDK loaded,
// evaluated and decided. Every answer reaches the SDK through the main queue, as the real
// engine's do, so tests pump (MainQueuePump.h) to see them.

// An in-memory website data store.
class ScriptedDataStore final : public platform::WebsiteDataStore {
 public:
  void getAllCookies(std::function<void(std::vector<platform::HttpCookiePtr>)> completion) override;
  void setCookie(platform::HttpCookiePtr cookie, std::function<void()> completion) override;
  void deleteCookie(platform::HttpCookiePtr cookie, std::function<void()> completion) override;
  void fetchDataRecords(std::function<void(std::vector<platform::WebsiteDataRecord>)> completion) override;
  void removeData(const std::vector<platform::WebsiteDataRecord>& records, std::function<void()> completion) override;

  std::vector<platform::HttpCookiePtr> cookies;
  std::vector<platform::WebsiteDataRecord> records;
};

class ScriptedWebView final : public platform::WebView, public std::enable_shared_from_this<ScriptedWebView> {
 public:
  struct Evaluation {
    std::string script;
    platform::ScriptWorld world;
    // For evaluateJavaScriptInDocument(): the origin the document must have (world Page).
    std::optional<std::string> documentOrigin{};
  };
  // What an evaluation answers: a value, or an error text (a script that threw). A document
  // evaluation answers Ran, Threw with the error text, or NotRun when `notRun` is set or
  // the view's URL is then not of its origin; Unhandled when `unhandled` is set (the page's
  // process has no extension to take it), after which the view, as the real one does, no
  // longer evaluates in documents.
  struct Answer {
    std::optional<Json> value{};
    std::optional<std::string> error{};
    bool notRun = false;
    bool unhandled = false;
  };
  using Responder = std::function<std::optional<Answer>(const Evaluation&)>;

  explicit ScriptedWebView(platform::WebViewConfiguration configuration);

  // The view.
  std::optional<std::string> userAgent() const override;
  void setCustomUserAgent(std::optional<std::string> userAgent) override { customUserAgent_ = std::move(userAgent); }
  std::optional<std::string> customUserAgent() const override { return customUserAgent_; }
  using platform::WebView::evaluateJavaScript;
  void evaluateJavaScript(const std::string& script, platform::ScriptWorld world,
                          EvaluationCompletion completion) override;
  bool evaluatesInDocuments() const override { return withExtension && pageTakesScripts_; }
  void evaluateJavaScriptInDocument(const std::string& origin, const std::string& script,
                                    DocumentEvaluationCompletion completion) override;
  void load(const platform::WebRequest& request) override;
  void setMainFrameDecoration(platform::MainFrameDecoration decoration) override {
    decorations_.push_back(std::move(decoration));
  }
  void stopLoading() override { loading_ = false; }
  std::string url() const override { return url_; }
  std::string title() const override { return title_; }
  bool isLoading() const override { return loading_; }
  double estimatedProgress() const override { return progress_; }
  void setNavigationDelegate(std::weak_ptr<platform::NavigationDelegate> delegate) override {
    navigationDelegate_ = std::move(delegate);
  }
  void setUIDelegate(std::weak_ptr<platform::UIDelegate> delegate) override { uiDelegate_ = std::move(delegate); }
  void setObserver(std::function<void()> onChange) override { observer_ = std::move(onChange); }
  platform::WebsiteDataStore& websiteDataStore() override { return dataStore; }
  void setAllowsBackForwardNavigationGestures(bool allows) override { allowsBackForwardNavigationGestures_ = allows; }
  void setOpaque(bool opaque) override { opaque_ = opaque; }
  void setBackgroundColor(platform::WebColor color) override { backgroundColor_ = color; }

  // What the SDK did.
  const platform::WebViewConfiguration& configuration() const { return configuration_; }
  const std::vector<platform::WebRequest>& loads() const { return loads_; }
  // Every decoration the SDK set, in order.
  const std::vector<platform::MainFrameDecoration>& decorations() const { return decorations_; }
  const std::vector<Evaluation>& evaluations() const { return evaluations_; }
  // The looks the SDK asked for: none for a colour it never set.
  bool allowsBackForwardNavigationGestures() const { return allowsBackForwardNavigationGestures_; }
  bool isOpaque() const { return opaque_; }
  const std::optional<platform::WebColor>& backgroundColor() const { return backgroundColor_; }

  // Answers evaluations: the responder is asked first; when it gives none, evaluations stay
  // pending until answerPending(). Without a responder every evaluation answers undefined.
  void setResponder(Responder responder) { responder_ = std::move(responder); }
  std::size_t pendingEvaluations() const { return pending_.size(); }
  // Answers the oldest pending evaluation.
  void answerPending(Answer answer);

  // Posts a message as a page script would. The port's rules apply: a page-world message to
  // a handler of exposure Sdk and a subframe's message to the SDK's world are dropped (a
  // subframe's page-world message arrives tagged with its frame). Returns whether a handler
  // received it (after the main queue ran it).
  bool postMessage(const std::string& name, Json body, platform::ScriptWorld world = platform::ScriptWorld::Sdk,
                   platform::FrameInfo frame = {});

  // Navigations: asks the navigation delegate to decide an action, then (when allowed)
  // plays start, response decision, commit and finish. Returns the policy decided, or none
  // when the delegate did not decide while the main queue was pumped.
  std::optional<platform::NavigationPolicy> decideAction(const platform::NavigationAction& action);
  std::optional<platform::NavigationPolicy> decideResponse(const platform::NavigationResponse& response);
  // Plays a whole main-frame load of `url` that the delegate allows: start, response,
  // commit, finish (or a failure with `failure`). Sets the URL and title.
  void finishLoad(const std::string& url, const std::string& title = "", std::optional<Error> failure = std::nullopt);
  // The parts of a load, as the engine tells them: the start of a new navigation of the top
  // frame (its identity returned, numbered from 1 as the engine's are), and the failure of
  // a navigation before its commit. Each reaches the delegate through the main queue: with
  // `pump` false it is only queued, so that what the test plays next arrives in the same turn.
  platform::NavigationId startLoad(bool pump = true);
  void failLoad(platform::NavigationId navigation, const Error& failure, bool pump = true);

  // Panels, answered by the UI delegate; none when it did not answer. A prompt of the SDK's
  // world is the top frame's, of the view's URL; any other is a subframe's, or as `frame` tells.
  std::optional<std::optional<std::string>> prompt(const std::string& text, const std::string& defaultText = "",
                                                   bool fromSdkWorld = true);
  std::optional<std::optional<std::string>> prompt(const std::string& text, const std::string& defaultText,
                                                   platform::FrameInfo frame);
  std::optional<bool> confirm(const std::string& message);
  bool alert(const std::string& message);

  std::optional<std::string> defaultUserAgent;
  bool userAgentThrows = false;  // the engine fails when asked for its default
  // Whether the view ties scripts to documents (the web-process extension is there).
  bool withExtension = true;
  ScriptedDataStore dataStore;

 private:
  void changed();
  void record(Evaluation evaluation, std::function<void(const Answer&)> answered);

  platform::WebViewConfiguration configuration_;
  std::optional<std::string> customUserAgent_;
  bool allowsBackForwardNavigationGestures_ = false;
  bool opaque_ = true;
  std::optional<platform::WebColor> backgroundColor_;
  std::weak_ptr<platform::NavigationDelegate> navigationDelegate_;
  std::weak_ptr<platform::UIDelegate> uiDelegate_;
  std::function<void()> observer_;
  std::vector<platform::WebRequest> loads_;
  std::vector<platform::MainFrameDecoration> decorations_;
  std::vector<Evaluation> evaluations_;
  std::deque<std::function<void(const Answer&)>> pending_;
  Responder responder_;
  bool pageTakesScripts_ = true;
  std::string url_;
  std::string title_;
  bool loading_ = false;
  double progress_ = 0;
  platform::NavigationId navigation_ = 0;  // the navigation that started last
};

// Makes scripted views and remembers them, newest last.
class ScriptedWebEngine final : public platform::WebEngine {
 public:
  std::shared_ptr<platform::WebView> makeWebView(const platform::WebViewConfiguration& configuration) override;
  std::optional<std::string> defaultUserAgent() override {
    ++userAgentsTold;
    return userAgent;
  }
  UserAgentLookup defaultUserAgentLookup() override { return lookup; }

  std::optional<std::string> userAgent = "Mozilla/5.0 (X11; Linux x86_64) Scripted";
  int userAgentsTold = 0;
  // Empty: the engine has no lookup elsewhere.
  UserAgentLookup lookup;
  bool available = true;
  std::vector<std::weak_ptr<ScriptedWebView>> views;
  std::shared_ptr<ScriptedWebView> lastView() const;
};

// Installs a scripted engine as the shared one for the lifetime of the object.
class ScopedScriptedWebEngine {
 public:
  ScopedScriptedWebEngine();
  ~ScopedScriptedWebEngine();
  ScriptedWebEngine& operator*() { return *engine_; }
  ScriptedWebEngine* operator->() { return engine_.get(); }
  std::shared_ptr<ScriptedWebEngine> engine() const { return engine_; }

 private:
  std::shared_ptr<ScriptedWebEngine> engine_;
};

}  // namespace ztk::test
