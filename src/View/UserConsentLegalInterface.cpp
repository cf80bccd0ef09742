#include "View/UserConsentLegalInterface.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Log.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/UserConsentPageViewController.h"

namespace ztk::detail {

UserConsentLegalInterface::UserConsentLegalInterface(const std::shared_ptr<UserConsentPageViewController>& page,
                                                     TelemetryService& telemetryService)
    : WebViewTelemetryJSI(page ? page->webView() : nullptr, kName, 0, telemetryService, platform::ScriptWorld::Page),
      userConsentPage_(page) {}

void UserConsentLegalInterface::didReceiveScriptMessage(platform::WebView& webView,
                                                        const platform::ScriptMessage& message) {
  auto page = userConsentPage();
  if (!page || !message.frame.isMainFrame || !page->isTrustedPageUrl(message.frame.url)) {
    ZTK_LOG_WARN("A consent page message from outside the document's site was dropped");
    return;
  }
  WebViewTelemetryJSI::didReceiveScriptMessage(webView, message);
}

bool UserConsentLegalInterface::handleAction(const Json& handle, const std::string& action, const Json& data) {
  if (WebViewTelemetryJSI::handleAction(handle, action, data)) return true;
  // Requests arrive on the main queue; their effects happen here, in the page's order.
  auto page = userConsentPage();
  if (action == "setTitle") {
    if (page)
      page->titleFromPage(data.is_string() ? std::optional<std::string>(data.get<std::string>()) : std::nullopt);
    logEventAndAnswer(handle, "", Json());
    return true;
  }
  if (action == "accept" || action == "decline") {
    if (page) page->setAccepted(action == "accept");
    logEventAndAnswer(handle, "consent.js." + action, Json::object());
    return true;
  }
  if (action == "openUrl") {
    const std::string url = data.is_string() ? data.get<std::string>() : std::string();
    if (page) page->openUrl(url);
    logEventAndAnswer(handle, "consent.js.open_url", Json{{"url", url}});
    return true;
  }
  if (action == "close") {
    // While an answer is being sent the request is neither performed nor answered.
    const bool closing = page && page->closeFromPage();
    logEventAndAnswer(handle, "consent.js.close", Json::object(), closing);
    return true;
  }
  return false;
}

void UserConsentLegalInterface::logEventAndAnswer(const Json& handle, std::string event, Json attributes, bool answer) {
  auto self = std::static_pointer_cast<UserConsentLegalInterface>(shared_from_this());
  platform::globalQueue()->post([self, handle, event = std::move(event), attributes = std::move(attributes), answer] {
    if (!event.empty()) self->telemetryService().logEvent(TelemetryEvent(event, attributes), self->activeSpan());
    if (answer) self->invokeRecvMessageAsyncWithResult(self->name(), handle, false, std::nullopt);
  });
}

}  // namespace ztk::detail
