#include <cctype>
#include <exception>

#include "Common/JsonConvert.h"
#include "Common/NSStringAdditions.h"
#include "Platform/Log/Log.h"
#include "View/WebViewController.h"
#include "View/WebViewJSI.h"
#include "ZandrelTetherKit/Exception.h"

// The sign-in page bridge: "kvrsvaForm" carries the collected form fields; "kvrsvai" is the
// page scripts' item store and loading flag, offered as messages with replies and as the
// synchronous prompt form "kvrsvai:ACTION:JSON". The top frame's SDK world is heard on every
// page; its page world only on a document of the sign-in site, judged by the document that
// posted or prompted. A message or prompt of any frame inside the page is refused.
namespace ztk::detail {

namespace {

constexpr const char* kStoreName = "kvrsvai";
constexpr const char* kFormName = "kvrsvaForm";
// Other sites whose refusal is logged, once each; past these, refusals go unlogged.
constexpr std::size_t kMaxLoggedSites = 64;

[[noreturn]] void refuse(const std::string& reason) { throw Exception("NSInvalidArgumentException", reason); }

[[noreturn]] void unknownAction(const std::string& action) { refuse("Unknown action '" + action + "'"); }

// A value read as a Boolean the way the platform's numbers and texts answer boolValue:
// numbers are true unless 0; a text is true when, after white space, signs and zeros, it
// starts with Y, y, T, t or a digit 1 to 9.
bool boolValue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (!value.is_string()) return false;
  for (char c : value.get_ref<const std::string&>()) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '0') continue;
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

const std::string& keyText(const Json& key) {
  if (!key.is_string()) refuse("The item key must be a text");
  return key.get_ref<const std::string&>();
}

}  // namespace

void WebViewController::didReceiveScriptMessage(platform::WebView&, const platform::ScriptMessage& message) {
  if (message.name != kFormName && message.name != kStoreName) return;
  // A subframe's post is refused; the top frame's page world only on the sign-in site.
  if (!message.frame.isMainFrame || !answersTopFrame(message.world, message.frame.url)) return;
  if (message.name == kFormName) {
    handleScriptMessageForm(message.body, message.frame.url);
  } else {
    handleScriptMessageSVAI(message.body, message.world, message.frame.url);
  }
}

bool WebViewController::answersTopFrame(platform::ScriptWorld world, const std::string& pageUrl) {
  if (world == platform::ScriptWorld::Sdk || signInSites_.contains(pageUrl)) return true;
  const std::string site = SignInSites::siteOf(pageUrl).value_or("a page without a site");
  if (refusedSites_.size() < kMaxLoggedSites && refusedSites_.insert(site).second) {
    ZTK_LOG_WARN("a page of {} tried the sign-in bridge; only pages of the sign-in site are answered",
                 printableForLog(site, WebViewTelemetryJSI::kMaxLoggedTextBytes));
  }
  return false;
}

void WebViewController::handleScriptMessageForm(const Json& body, const std::string& pageUrl) {
  if (body.is_null()) return;
  try {
    if (!body.is_object()) return;
    const auto name = body.find("name");
    if (name == body.end() || !name->is_string() || name->get<std::string>() != "collect") return;
    const auto data = body.find("data");
    const auto parsed = JsonConvert::deserializeFromString(data != body.end() ? *data : Json(nullptr));
    std::vector<std::shared_ptr<WebViewFormFieldData>> list;
    if (parsed && parsed->is_array()) {
      for (const auto& element : *parsed) {
        if (auto field = WebViewFormFieldData::loadFromDictionary(element)) list.push_back(field);
      }
    }
    raiseFormFieldValueFound(list, pageUrl);
  } catch (...) {
    // A report the screen cannot read changes nothing and is not answered.
  }
}

Json WebViewController::getItem(const Json& key) const {
  const auto it = extra_.find(keyText(key));
  return it == extra_.end() ? Json(nullptr) : Json(it->second);
}

// A value of none (missing or null) removes the key. Items are texts of bounded size, and
// the store holds a bounded number of them.
void WebViewController::setItem(const Json& key, const Json& value) {
  const std::string& name = keyText(key);
  if (value.is_null()) {
    extra_.erase(name);
    return;
  }
  if (!value.is_string()) refuse("The item value must be a text");
  const std::string& text = value.get_ref<const std::string&>();
  if (name.size() > kMaxExtraTextBytes || text.size() > kMaxExtraTextBytes) refuse("The item is too large");
  if (!extra_.count(name) && extra_.size() >= kMaxExtraItems) refuse("The item store is full");
  extra_[name] = text;
}

bool WebViewController::removeItem(const Json& key) { return extra_.erase(keyText(key)) > 0; }

void WebViewController::handleScriptMessageSVAI(const Json& body, platform::ScriptWorld world,
                                                const std::string& pageUrl) {
  if (!body.is_object()) return;
  const Json handle = body.contains("handle") ? body["handle"] : Json(nullptr);
  const Json data = body.contains("data") ? body["data"] : Json(nullptr);
  const auto name = body.find("name");
  const std::string action = name != body.end() && name->is_string() ? name->get<std::string>() : std::string();
  try {
    if (action == "getItem") {
      invokeRecvMessageAsyncWithResult(kStoreName, handle, false, getItem(data), world, pageUrl);
    } else if (action == "setItem") {
      if (!data.is_object()) refuse("setItem takes {\"key\", \"val\"}");
      setItem(data.contains("key") ? data["key"] : Json(nullptr), data.contains("val") ? data["val"] : Json(nullptr));
      invokeRecvMessageAsyncWithResult(kStoreName, handle, false, Json(nullptr), world, pageUrl);
    } else if (action == "removeItem") {
      invokeRecvMessageAsyncWithResult(kStoreName, handle, false, removeItem(data), world, pageUrl);
    } else if (action == "getLoading") {
      invokeRecvMessageAsyncWithResult(kStoreName, handle, false, loginStartLoading_, world, pageUrl);
    } else if (action == "setLoading") {
      loginStartLoading_ = boolValue(data);
      invokeRecvMessageAsyncWithResult(kStoreName, handle, false, Json(nullptr), world, pageUrl);
    } else {
      unknownAction(action);
    }
  } catch (const std::exception& e) {
    invokeRecvMessageAsyncWithResult(kStoreName, handle, true, Json(e.what()), world, pageUrl);
  }
}

void WebViewController::invokeRecvMessageAsyncWithResult(const std::string& name, const Json& handle, bool error,
                                                         const Json& data, platform::ScriptWorld world,
                                                         const std::string& pageUrl) {
  if (handle.is_null() || !webView_) return;
  try {
    const auto handleText = JsonConvert::serializeToString(handle);
    const auto dataText = JsonConvert::serializeToString(data);
    if (!handleText || !dataText) refuse("the reply cannot be written as JSON");
    const std::string script = "window." + name + "._recvMessageAsync(" + *handleText + ", " +
                               (error ? "true" : "false") + ", " + *dataText + ");";
    if (world == platform::ScriptWorld::Sdk) {
      webView_->evaluateJavaScript(script, world,
                                   [](std::optional<Json>, ErrorPtr failure) { logReplyFailure(failure); });
      return;
    }
    // The top frame may show another document by the time the reply arrives: a page-world
    // reply reaches only a document of the asking one's origin.
    evaluateInDocumentOf(pageUrl, script, [](platform::DocumentEvaluation result) {
      if (result.outcome == platform::DocumentEvaluation::Outcome::Threw) {
        ZTK_LOG_ERROR("sending script result - {}",
                      printableForLog(result.exception, WebViewTelemetryJSI::kMaxLoggedTextBytes));
      }
    });
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("sending script result - {}", e.what());
  }
}

void WebViewController::invokeTIPCompletionHandler(const std::function<void(std::optional<std::string>)>& completion,
                                                   bool error, const Json& data) {
  if (!completion) return;
  std::optional<std::string> text;
  try {
    text = JsonConvert::serializeToString(Json{{"error", error}, {"data", data}});
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("sending script result - {}", e.what());
  }
  completion(text);
}

void WebViewController::runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt, const std::string&,
                                                    const platform::FrameInfo& frame,
                                                    std::function<void(std::optional<std::string>)> completion) {
  // Only a bridge prompt of the top frame is answered, of its page world only on the sign-in
  // site; the screen never shows a text-input dialog, so every other prompt returns null to
  // its page.
  if (!frame.isMainFrame || prompt.empty()) {
    completion(std::nullopt);
    return;
  }
  const auto parts = componentsSeparatedByString(prompt, ":", 3);
  if (parts.size() != 3 || parts[0] != kStoreName || !answersTopFrame(frame.world, frame.url)) {
    completion(std::nullopt);
    return;
  }
  const std::string& action = parts[1];
  const Json argument = JsonConvert::deserializeFromString(Json(parts[2])).value_or(Json(nullptr));
  try {
    if (action == "getItem") {
      invokeTIPCompletionHandler(completion, false, getItem(argument));
    } else if (action == "setItem") {
      if (!argument.is_object()) refuse("setItem takes {\"key\", \"val\"}");
      const Json value = argument.contains("val") && argument["val"].is_string() ? argument["val"] : Json(nullptr);
      setItem(argument.contains("key") ? argument["key"] : Json(nullptr), value);
      invokeTIPCompletionHandler(completion, false, Json(nullptr));
    } else if (action == "removeItem") {
      invokeTIPCompletionHandler(completion, false, removeItem(argument));
    } else if (action == "getLoading") {
      invokeTIPCompletionHandler(completion, false, loginStartLoading_);
    } else if (action == "setLoading") {
      loginStartLoading_ = argument.is_number() || argument.is_boolean() ? boolValue(argument) : false;
      invokeTIPCompletionHandler(completion, false, Json(nullptr));
    } else {
      unknownAction(action);
    }
  } catch (const std::exception& e) {
    invokeTIPCompletionHandler(completion, true, Json(e.what()));
  }
}

}  // namespace ztk::detail
