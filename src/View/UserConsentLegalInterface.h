#pragma once

#include <memory>
#include <string>

#include "View/WebViewJSI.h"

namespace ztk::detail {

class UserConsentPageViewController;

// The consent page's script bridge, handler and page object "kvrucli", in the page's own
// script world (the document's scripts call it). Besides the inherited actions it takes
// "setTitle" (data: the title text), "accept", "decline", "openUrl" (data: the URL text) and
// "close". Each logs its event ("consent.js.accept", ...) on the active span and is answered
// with error false and null data, except a "close" while an answer is already being sent,
// which gets no answer.
//
// The actions take effect on the main queue in the order the page sent them, so "accept"
// followed at once by "close" records the acceptance; events and replies go out from the
// global queue. Messages from a top frame outside the document's origin are dropped
// unanswered. Every page message passes the telemetry threshold.
class UserConsentLegalInterface final : public WebViewTelemetryJSI {
 public:
  static constexpr const char* kName = "kvrucli";

  UserConsentLegalInterface(const std::shared_ptr<UserConsentPageViewController>& page,
                            TelemetryService& telemetryService);

  std::shared_ptr<UserConsentPageViewController> userConsentPage() const { return userConsentPage_.lock(); }

  void didReceiveScriptMessage(platform::WebView& webView, const platform::ScriptMessage& message) override;

 protected:
  bool handleAction(const Json& handle, const std::string& action, const Json& data) override;

 private:
  void logEventAndAnswer(const Json& handle, std::string event, Json attributes, bool answer = true);

  std::weak_ptr<UserConsentPageViewController> userConsentPage_;
};

}  // namespace ztk::detail
