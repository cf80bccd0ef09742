#include "View/WebViewJSI.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "Common/Errors.h"
#include "Common/JsonConvert.h"
#include "Model/TelemetryLogLevelEnum.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryMessage.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/JSIHelpers.h"
#include "ZandrelTetherKit/Exception.h"

namespace ztk::detail {

namespace {

std::string reasonOf(const std::exception& e) {
  if (const auto* exception = dynamic_cast<const Exception*>(&e)) return exception->reason();
  return e.what();
}

const Json& memberOrNull(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void logReplyFailure(const ErrorPtr& failure) {
  // A reply whose own value could not be handed back has run all the same (the engine says so
  // when the page is torn down meanwhile); its value is never used.
  constexpr std::int64_t kResultNotReturned = 601;
  const bool ran =
      failure && failure->domain() == platform::WebErrorDomain::JavaScript && failure->code() == kResultNotReturned;
  if (failure && !ran && !platform::isWebViewGone(failure)) {
    ZTK_LOG_ERROR("sending script result - {}", describeForLog(failure));
  }
}

std::string printableForLog(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  for (; i < text.size() && out.size() < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (i < text.size()) {
    // Do not leave half a UTF-8 sequence behind.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0) out.pop_back();
    out += "...";
  }
  return out;
}

std::string describeForLog(const ErrorPtr& error) { return error ? describeForLog(*error) : std::string(); }

std::string describeForLog(const Error& error) {
  return printableForLog(error.localizedDescription(), WebViewTelemetryJSI::kMaxLoggedTextBytes);
}

WebViewJSI::WebViewJSI(std::weak_ptr<platform::WebView> webView, std::string name, platform::ScriptWorld world)
    : webView_(std::move(webView)), name_(std::move(name)), world_(world) {}

void WebViewJSI::didReceiveScriptMessage(platform::WebView&, const platform::ScriptMessage& message) {
  if (message.name != name_) return;
  handleScriptMessage(message.name, message.body);
}

void WebViewJSI::handleScriptMessage(const std::string&, const Json& body) {
  if (!body.is_object()) return;
  const Json& handle = memberOrNull(body, "handle");
  const Json& action = memberOrNull(body, "name");
  const Json& data = memberOrNull(body, "data");
  try {
    const std::string actionName = action.is_string() ? action.get<std::string>() : compact(action);
    if (!handleAction(handle, actionName, data)) throw std::runtime_error("Unknown action '" + actionName + "'");
  } catch (const std::exception& e) {
    invokeRecvMessageAsyncWithResult(name_, handle, true, Json(reasonOf(e)));
  } catch (...) {
    invokeRecvMessageAsyncWithResult(name_, handle, true, Json("unknown failure"));
  }
}

bool WebViewJSI::handleAction(const Json& handle, const std::string& action, const Json& data) {
  if (action == "resolve") {
    handleResolve(handle, data);
    return true;
  }
  if (action == "reject") {
    handleReject(handle, data);
    return true;
  }
  if (action == "callback") {
    if (data.is_object() && data.contains("err")) {
      handleReject(handle, data["err"]);
    } else {
      const Json& value = memberOrNull(data, "data");
      handleResolve(handle, data.is_object() && data.contains("data") ? std::optional<Json>(value) : std::nullopt);
    }
    return true;
  }
  return false;
}

void WebViewJSI::handleResolve(const Json& handle, const std::optional<Json>& value) { settle(handle, value, nullptr); }

void WebViewJSI::handleReject(const Json& handle, const std::optional<Json>& error) {
  settle(handle, std::nullopt, Errors::createInternalErrorJSException(error));
}

void WebViewJSI::settle(const Json& handle, std::optional<Json> value, ErrorPtr error) {
  onMain([weak = weak_from_this(), handle, value = std::move(value), error] {
    auto self = weak.lock();
    if (!self || !handle.is_string()) return;  // numeric handles never name a native call
    auto it = self->handles_.find(handle.get<std::string>());
    if (it == self->handles_.end()) return;
    auto pending = std::move(it->second);
    self->handles_.erase(it);
    pending(value, error);
  });
}

bool WebViewJSI::abandonCall(const std::string& handle) { return handles_.erase(handle) > 0; }

std::string WebViewJSI::invokeScript(std::function<std::string()> script, Deserializer deserializer,
                                     Completion completion) {
  const std::string handle = std::to_string(nextHandle_++);
  auto done = std::make_shared<Completion>(std::move(completion));
  handles_[handle] = [weak = weak_from_this(), handle, deserializer, done](std::optional<Json> value, ErrorPtr error) {
    onGlobal([weak, handle, deserializer, done, value = std::move(value), error] {
      std::any result;
      if (!error) {
        try {
          result = deserializer ? deserializer(value) : std::any(value);
        } catch (const std::exception& e) {
          ZTK_LOG_ERROR("deserializing script result - {}", e.what());
        }
      } else if (value) {
        result = *value;
      }
      onMain([weak, handle, done, result = std::move(result), error] {
        if (auto self = weak.lock()) self->handles_.erase(handle);
        if (*done) (*done)(result, error);
      });
    });
  };
  const std::string suffix = ".then((val) => window." + name_ + "._resolve('" + handle + "', val), (val) => window." +
                             name_ + "._reject('" + handle + "', val)); undefined;";
  onGlobal([weak = weak_from_this(), script = std::move(script), suffix, handle, done] {
    std::string text;
    try {
      text = (script ? script() : std::string()) + suffix;
    } catch (const std::exception& e) {
      ZTK_LOG_ERROR("building script - {}", e.what());
      text = "Promise.reject('building script failed')" + suffix;
    }
    onMain([weak, text = std::move(text), handle, done] {
      auto self = weak.lock();
      if (!self) return;
      self->evaluate(text, [weak, handle, done](std::optional<Json> value, ErrorPtr error) {
        if (!error) return;
        auto self = weak.lock();
        if (self) {
          auto it = self->handles_.find(handle);
          if (it == self->handles_.end()) return;  // already settled
          self->handles_.erase(it);
        }
        if (*done) (*done)(value ? std::any(*value) : std::any(), error);
      });
    });
  });
  return handle;
}

void WebViewJSI::evaluate(const std::string& script, platform::WebView::EvaluationCompletion completion) {
  auto view = webView_.lock();
  if (!view) {
    onMain([completion = std::move(completion)] { completion(std::nullopt, platform::makeWebViewGoneError()); });
    return;
  }
  view->evaluateJavaScript(script, world_, std::move(completion));
}

void WebViewJSI::invokeRecvMessageAsyncWithResult(const std::string& name, const Json& handle, bool error,
                                                  const std::optional<Json>& data) {
  if (handle.is_null()) return;
  std::string script;
  try {
    auto handleText = JsonConvert::serializeToString(handle);
    auto dataText = JsonConvert::serializeToString(data ? *data : Json(nullptr));
    if (!handleText || !dataText) throw std::invalid_argument("text that is not UTF-8");
    script = "window." + name + "._recvMessageAsync(" + *handleText + ", " + (error ? "true" : "false") + ", " +
             *dataText + ");";
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("serializing script result - {}", e.what());
    return;
  }
  onMain([weak = weak_from_this(), script = std::move(script)] {
    auto self = weak.lock();
    if (!self) return;
    self->evaluate(script, [](std::optional<Json>, ErrorPtr failure) { logReplyFailure(failure); });
  });
}

WebViewTelemetryJSI::WebViewTelemetryJSI(std::weak_ptr<platform::WebView> webView, std::string name,
                                         std::int64_t telemetryLogLevel, platform::ScriptWorld world)
    : WebViewTelemetryJSI(std::move(webView), std::move(name), telemetryLogLevel, TelemetryService::shared(), world) {}

WebViewTelemetryJSI::WebViewTelemetryJSI(std::weak_ptr<platform::WebView> webView, std::string name,
                                         std::int64_t telemetryLogLevel, TelemetryService& telemetryService,
                                         platform::ScriptWorld world)
    : WebViewJSI(std::move(webView), std::move(name), world),
      telemetryService_(telemetryService),
      telemetryLogLevel_(telemetryLogLevel) {}

void WebViewTelemetryJSI::setActiveSpan(TelemetrySpanPtr span) {
  std::lock_guard lock(spanMutex_);
  activeSpan_ = std::move(span);
}

TelemetrySpanPtr WebViewTelemetryJSI::activeSpan() const {
  std::lock_guard lock(spanMutex_);
  return activeSpan_;
}

bool WebViewTelemetryJSI::handleAction(const Json& handle, const std::string& action, const Json& data) {
  if (WebViewJSI::handleAction(handle, action, data)) return true;
  if (action == "logEvent") {
    handleLogEvent(handle, data);
    return true;
  }
  if (action == "logMessage") {
    handleLogMessage(handle, data);
    return true;
  }
  return false;
}

void WebViewTelemetryJSI::handleLogEvent(const Json& handle, const Json& data) {
  auto self = std::static_pointer_cast<WebViewTelemetryJSI>(shared_from_this());
  onGlobal([self, handle, data] {
    std::shared_ptr<TelemetryEvent> event;
    if (compact(data).size() > kMaxPageRecordBytes) {
      ZTK_LOG_WARN("js event dropped: larger than {} bytes", kMaxPageRecordBytes);
    } else if (data.is_string()) {
      event = std::make_shared<TelemetryEvent>(data.get<std::string>(), std::nullopt);
    } else if (data.is_object()) {
      event = TelemetryEvent::loadFromDictionary(data);
    }
    if (event) {
      ZTK_LOG_INFO("js event: {} {}", printableForLog(event->Name.value_or(""), kMaxLoggedTextBytes),
                   printableForLog(compact(event->Attributes.value_or(Json(nullptr))), kMaxLoggedTextBytes));
      self->telemetryService_.logEvent(*event, self->activeSpan());
    }
    self->invokeRecvMessageAsyncWithResult(self->name(), handle, false, std::nullopt);
  });
}

void WebViewTelemetryJSI::handleLogMessage(const Json& handle, const Json& data) {
  auto self = std::static_pointer_cast<WebViewTelemetryJSI>(shared_from_this());
  onGlobal([self, handle, data] {
    std::shared_ptr<TelemetryMessage> message;
    std::int64_t level = static_cast<std::int64_t>(TelemetryLogLevelEnum::Value::None);
    if (compact(data).size() > kMaxPageRecordBytes) {
      ZTK_LOG_WARN("js message dropped: larger than {} bytes", kMaxPageRecordBytes);
    } else if (data.is_object()) {
      level = TelemetryLogLevelEnum::fromObject(memberOrNull(data, "level"));
      const Json& text = memberOrNull(data, "message");
      if (text.is_string()) {
        message = std::make_shared<TelemetryMessage>(2, text.get<std::string>(), std::nullopt);
      } else if (text.is_object()) {
        message = TelemetryMessage::loadFromDictionary(text);
      }
    }
    if (message) {
      message->Level = level;
      if (level >= self->telemetryLogLevel()) {
        const auto flag = static_cast<platform::log::Flag>(TelemetryLogLevelEnum::levelToLogFlag(level));
        const auto logged = printableForLog(message->Message.value_or(""), kMaxLoggedTextBytes);
        if (message->Attributes) {
          ZTK_LOG_AT(flag, "js message: {} {}", logged,
                     printableForLog(compact(*message->Attributes), kMaxLoggedTextBytes));
        } else {
          ZTK_LOG_AT(flag, "js message: {}", logged);
        }
        self->telemetryService_.logMessage(*message, self->activeSpan());
      }
    }
    self->invokeRecvMessageAsyncWithResult(self->name(), handle, false, std::nullopt);
  });
}

}  // namespace ztk::detail
