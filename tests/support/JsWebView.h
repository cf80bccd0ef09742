#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Web/WebEngine.h"
#include "support/ScriptedWebView.h"

typedef struct _JSCContext JSCContext;

namespace ztk::test {

// A web view double that really runs scripts, in a JavaScriptCore context of its own and
// without a display or a web process: for testing SDK page scripts together with native
// code. `window` is the global object; window.webkit.messageHandlers.NAME.postMessage(v)
// exists for every handler of the configuration (read when the view is made) and delivers
// v, as JSON, to the handler on the main queue. Evaluations run at once (promise jobs
// included) and answer on the main queue: the value as JSON, or the thrown error's message
// as a script error. There are no documents, loads, timers or DOM; both script worlds are
// one. Main queue only.
class JsWebView final : public platform::WebView, public std::enable_shared_from_this<JsWebView> {
 public:
  explicit JsWebView(platform::WebViewConfiguration configuration);
  ~JsWebView() override;
  JsWebView(const JsWebView&) = delete;
  JsWebView& operator=(const JsWebView&) = delete;

  std::optional<std::string> userAgent() const override { return defaultUserAgent; }
  void setCustomUserAgent(std::optional<std::string> userAgent) override { customUserAgent_ = std::move(userAgent); }
  std::optional<std::string> customUserAgent() const override { return customUserAgent_; }
  using platform::WebView::evaluateJavaScript;
  void evaluateJavaScript(const std::string& script, platform::ScriptWorld world,
                          EvaluationCompletion completion) override;
  void load(const platform::WebRequest& request) override { loads_.push_back(request); }
  void setMainFrameDecoration(platform::MainFrameDecoration) override {}
  void stopLoading() override {}
  std::string url() const override { return {}; }
  std::string title() const override { return {}; }
  bool isLoading() const override { return false; }
  double estimatedProgress() const override { return 0; }
  void setNavigationDelegate(std::weak_ptr<platform::NavigationDelegate>) override {}
  void setUIDelegate(std::weak_ptr<platform::UIDelegate>) override {}
  void setObserver(std::function<void()>) override {}
  platform::WebsiteDataStore& websiteDataStore() override { return dataStore_; }
  // It draws nothing: looks do not apply.
  void setAllowsBackForwardNavigationGestures(bool) override {}
  void setOpaque(bool) override {}
  void setBackgroundColor(platform::WebColor) override {}

  // Runs a script at once and gives its value (none for undefined); throws
  // std::runtime_error with the message of an error the script throws. For tests that play
  // the page themselves.
  std::optional<Json> evaluateNow(const std::string& script);

  const platform::WebViewConfiguration& configuration() const { return configuration_; }
  const std::vector<std::string>& evaluations() const { return evaluations_; }
  const std::vector<platform::WebRequest>& loads() const { return loads_; }
  // The messages posted so far, in order.
  const std::vector<platform::ScriptMessage>& messages() const { return messages_; }

  std::optional<std::string> defaultUserAgent;

 private:
  void deliver(const std::string& name, Json body);

  platform::WebViewConfiguration configuration_;
  JSCContext* context_ = nullptr;
  std::optional<std::string> customUserAgent_;
  std::vector<std::string> evaluations_;
  std::vector<platform::WebRequest> loads_;
  std::vector<platform::ScriptMessage> messages_;
  ScriptedDataStore dataStore_;
};

// Makes JsWebViews and remembers them, newest last.
class JsWebEngine final : public platform::WebEngine {
 public:
  std::shared_ptr<platform::WebView> makeWebView(const platform::WebViewConfiguration& configuration) override;
  std::optional<std::string> defaultUserAgent() override { return userAgent; }

  std::optional<std::string> userAgent = "Mozilla/5.0 (X11; Linux x86_64) JsWebView";
  std::vector<std::weak_ptr<JsWebView>> views;
  std::shared_ptr<JsWebView> lastView() const;
};

// Installs a JsWebEngine as the shared engine for the lifetime of the object.
class ScopedJsWebEngine {
 public:
  ScopedJsWebEngine();
  ~ScopedJsWebEngine();
  JsWebEngine* operator->() { return engine_.get(); }

 private:
  std::shared_ptr<JsWebEngine> engine_;
};

}  // namespace ztk::test
