#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Web/WebView.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

class TelemetryService;

// The script bridge between an SDK page and native code, over one named message handler.
//
// Requests: the page posts {"handle", "name", "data"} to the handler; the action is
// dispatched by name (handleAction(), which subclasses extend) and, when the request has a
// handle, answered by evaluating "window.NAME._recvMessageAsync(handle, error, data);" in
// the page. An action nobody takes, and any exception an action raises, is answered with
// error true and the reason as data.
//
// Native calls: invokeScript() evaluates a promise expression followed by a settlement
// suffix; the page settles the call by posting "resolve", "reject" or "callback" with the
// call's handle text ("0", "1", ... in call order). There is no time limit: a call the page
// never settles stays pending while the bridge lives; its owner bounds the wait if it must.
//
// Threads: messages arrive on the main queue; the pending-call table, script evaluation and
// every completion stay on the main queue. Composing the call's script and deserializing its
// value run on the global queue, so a caller's script builder and deserializer must not
// touch main-queue state.
//
// Ownership: the owner (a screen) holds the bridge as a std::shared_ptr and registers it as
// a weak message handler of the view's content controller; the bridge holds the view
// weakly, so neither keeps the other alive. Replies to a view that has gone away are dropped.
class WebViewJSI : public platform::ScriptMessageHandler, public std::enable_shared_from_this<WebViewJSI> {
 public:
  using Completion = std::function<void(std::any result, ErrorPtr error)>;
  using Deserializer = std::function<std::any(const std::optional<Json>& value)>;

  // `world` is where the page's object NAME lives (where replies and calls are evaluated).
  WebViewJSI(std::weak_ptr<platform::WebView> webView, std::string name,
             platform::ScriptWorld world = platform::ScriptWorld::Sdk);
  ~WebViewJSI() override = default;

  const std::string& name() const { return name_; }
  std::shared_ptr<platform::WebView> webView() const { return webView_.lock(); }
  void setWebView(std::weak_ptr<platform::WebView> webView) { webView_ = std::move(webView); }
  std::int64_t nextHandle() const { return nextHandle_; }
  std::size_t pendingCalls() const { return handles_.size(); }

  // Calls an asynchronous function of the page (main queue only). The completion runs once,
  // on the main queue: with deserializer(value) on "resolve", with the internal error
  // -1000003 made of the rejection value on "reject", or with the engine's error when the
  // script could not be evaluated (then the value is the evaluation's result as Json).
  // Returns the call's handle text.
  std::string invokeScript(std::function<std::string()> script, Deserializer deserializer, Completion completion);
  // Forgets a pending call (main queue only), for an owner that gives up waiting: its
  // completion is never called, and a settlement that still arrives is ignored. False when
  // the handle names no pending call.
  bool abandonCall(const std::string& handle);

  // Sends a reply for `handle`; nothing without one (a null handle). `name` is the page
  // object's name. Serialization happens on the calling thread, the evaluation on the main
  // queue without waiting.
  void invokeRecvMessageAsyncWithResult(const std::string& name, const Json& handle, bool error,
                                        const std::optional<Json>& data);

  // The message handler entry (main queue).
  void didReceiveScriptMessage(platform::WebView& webView, const platform::ScriptMessage& message) override;

 protected:
  // Dispatches one request; returns whether the action was taken. Overrides call the
  // inherited one first and return true when it took the action.
  virtual bool handleAction(const Json& handle, const std::string& action, const Json& data);

  void handleScriptMessage(const std::string& name, const Json& body);
  void handleResolve(const Json& handle, const std::optional<Json>& value);
  void handleReject(const Json& handle, const std::optional<Json>& error);

  platform::ScriptWorld world() const { return world_; }

 private:
  using Pending = std::function<void(std::optional<Json> value, ErrorPtr error)>;

  void evaluate(const std::string& script, platform::WebView::EvaluationCompletion completion);
  void settle(const Json& handle, std::optional<Json> value, ErrorPtr error);

  std::weak_ptr<platform::WebView> webView_;
  std::string name_;
  platform::ScriptWorld world_;
  std::map<std::string, Pending> handles_;
  std::int64_t nextHandle_ = 0;
};

// The bridge base with the pages' telemetry: "logEvent" and "logMessage" go to the telemetry
// front under the owner's active span. Page-supplied events and messages are outside input:
// one larger than kMaxPageRecordBytes as JSON is dropped, and log lines carry page texts
// shortened and with control characters escaped, always as data.
class WebViewTelemetryJSI : public WebViewJSI {
 public:
  static constexpr std::size_t kMaxPageRecordBytes = 16 * 1024;
  static constexpr std::size_t kMaxLoggedTextBytes = 512;

  WebViewTelemetryJSI(std::weak_ptr<platform::WebView> webView, std::string name, std::int64_t telemetryLogLevel,
                      platform::ScriptWorld world = platform::ScriptWorld::Sdk);
  // For tests: another telemetry front than the shared one.
  WebViewTelemetryJSI(std::weak_ptr<platform::WebView> webView, std::string name, std::int64_t telemetryLogLevel,
                      TelemetryService& telemetryService, platform::ScriptWorld world = platform::ScriptWorld::Sdk);

  TelemetryService& telemetryService() const { return telemetryService_; }
  // Set and cleared by the owner around an operation; read from the global queue.
  void setActiveSpan(TelemetrySpanPtr span);
  TelemetrySpanPtr activeSpan() const;
  std::int64_t telemetryLogLevel() const { return telemetryLogLevel_; }
  void setTelemetryLogLevel(std::int64_t level) { telemetryLogLevel_ = level; }

 protected:
  bool handleAction(const Json& handle, const std::string& action, const Json& data) override;
  void handleLogEvent(const Json& handle, const Json& data);
  void handleLogMessage(const Json& handle, const Json& data);

 private:
  TelemetryService& telemetryService_;
  mutable std::mutex spanMutex_;
  TelemetrySpanPtr activeSpan_;
  std::atomic<std::int64_t> telemetryLogLevel_;
};

// A page text for a log line: at most `limit` bytes (cut at a character boundary, marked
// with "..."), control characters written as \n, \t or \u00XX.
std::string printableForLog(const std::string& text, std::size_t limit);
// An error's description for a log line, bounded as a page text (it may quote the page).
std::string describeForLog(const ErrorPtr& error);
std::string describeForLog(const Error& error);

// How a reply to a page ended: a failure is logged as an error, unless the page had gone
// (closed right after its last message), when nobody was left to hear it, or only the
// reply's own value could not be handed back.
void logReplyFailure(const ErrorPtr& failure);

}  // namespace ztk::detail
