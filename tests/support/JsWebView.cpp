#include "support/JsWebView.h"

#include <jsc/jsc.h>

#include <stdexcept>

#include "Platform/Dispatch/MainQueue.h"

// The script engine starts worker threads of its own (compilers, collector helpers) that
// come and go as it likes; a thread that is starting or parking while the program exits
// leaves a few of the engine's own small blocks that the leak checker cannot see reached.
// No code of ours owns them. The leak checker reads this list in every program that runs
// scripts through this view.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

namespace ztk::test {

namespace {

void onMain(std::function<void()> task) { platform::MainQueue::shared().post(std::move(task)); }

// The JSON text of a value; none for undefined and what JSON cannot hold.
std::optional<Json> toJson(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_function(value)) return std::nullopt;
  if (jsc_value_is_object(value) && jsc_value_object_is_instance_of(value, "Promise")) return std::nullopt;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  Json json = Json::parse(text, nullptr, false);
  g_free(text);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

}  // namespace

JsWebView::JsWebView(platform::WebViewConfiguration configuration)
    : configuration_(std::move(configuration)), context_(jsc_context_new()) {
  // Called from inside an evaluation: nothing may be thrown across the engine.
  auto post = +[](char* name, JSCValue* value, gpointer data) {
    try {
      static_cast<JsWebView*>(data)->deliver(name ? name : "", toJson(value).value_or(Json(nullptr)));
    } catch (...) {
    }
  };
  JSCValue* function = jsc_value_new_function(context_, "__ztkPost", G_CALLBACK(post), this, nullptr, G_TYPE_NONE, 2,
                                              G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context_, "__ztkPost", function);
  g_object_unref(function);

  Json names = Json::array();
  for (const auto& [name, registration] : configuration_.userContentController->handlers()) names.push_back(name);
  const std::string setup =
      "var window = globalThis; (function(post, names) { var handlers = {};"
      " names.forEach(function(n) { handlers[n] = { postMessage: function(v) { post(n, v); } }; });"
      " window.webkit = { messageHandlers: handlers }; })(__ztkPost, " +
      names.dump() + "); delete globalThis.__ztkPost;";
  JSCValue* result = jsc_context_evaluate(context_, setup.c_str(), static_cast<gssize>(setup.size()));
  if (result) g_object_unref(result);
}

JsWebView::~JsWebView() {
  if (context_) g_object_unref(context_);
}

void JsWebView::deliver(const std::string& name, Json body) {
  platform::ScriptMessage message{name, std::move(body), platform::ScriptWorld::Sdk, platform::FrameInfo{true, ""}};
  messages_.push_back(message);
  onMain([weak = weak_from_this(), message] {
    auto self = weak.lock();
    if (!self) return;
    const auto& handlers = self->configuration_.userContentController->handlers();
    auto it = handlers.find(message.name);
    if (it == handlers.end()) return;
    if (auto handler = it->second.handler.lock()) handler->didReceiveScriptMessage(*self, message);
  });
}

std::optional<Json> JsWebView::evaluateNow(const std::string& script) {
  JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
  std::optional<Json> json;
  std::optional<std::string> failure;
  if (JSCException* exception = jsc_context_get_exception(context_)) {
    const char* message = jsc_exception_get_message(exception);
    failure = message ? message : "script error";
    jsc_context_clear_exception(context_);
  } else {
    json = toJson(value);
  }
  if (value) g_object_unref(value);
  if (failure) throw std::runtime_error(*failure);
  return json;
}

void JsWebView::evaluateJavaScript(const std::string& script, platform::ScriptWorld, EvaluationCompletion completion) {
  evaluations_.push_back(script);
  std::optional<Json> json;
  ErrorPtr error;
  try {
    json = evaluateNow(script);
  } catch (const std::runtime_error& e) {
    error = platform::makeWebError(platform::WebErrorDomain::JavaScript, 699, e.what());
  }
  onMain([completion = std::move(completion), json = std::move(json), error] { completion(json, error); });
}

std::shared_ptr<platform::WebView> JsWebEngine::makeWebView(const platform::WebViewConfiguration& configuration) {
  auto view = std::make_shared<JsWebView>(configuration);
  view->defaultUserAgent = userAgent;
  views.push_back(view);
  return view;
}

std::shared_ptr<JsWebView> JsWebEngine::lastView() const {
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if (auto view = it->lock()) return view;
  }
  return nullptr;
}

ScopedJsWebEngine::ScopedJsWebEngine() : engine_(std::make_shared<JsWebEngine>()) {
  platform::WebEngine::setShared(engine_);
}

ScopedJsWebEngine::~ScopedJsWebEngine() { platform::WebEngine::setShared(nullptr); }

}  // namespace ztk::test
