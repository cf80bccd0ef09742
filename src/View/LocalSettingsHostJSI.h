#pragma once

#include <memory>

#include "View/WebViewJSI.h"

namespace ztk::detail {

class LocalSettingsControl;

// The bridge "kvrlshi" of the hidden local-settings host: besides the base actions and the
// page telemetry it answers the script's host commands, each with the reply format of the
// bridge base (error false and the data below, or error true):
// - "fetch" {"url", "method", "headers", "body" (Base64), "cache", "redirect"}: one HTTP
//   request through the host's HTTP client and cookie jar; the reply is the response
//   {"body" (Base64 or null), "headers", "redirected", "status", "status_text", "url"},
//   also for a status that is not a success. Only http and https URLs are fetched;
//   redirects are followed unless "redirect" is "error" or "manual" (then a 3xx answer is
//   the reply), and the client refuses a redirect to any other scheme. Without a response
//   the reply is a script error record named "TypeError" with error true; unreadable data
//   gives error true and null.
// - "getCookie" {"url", "name"}, "getCookies" url, "setCookie" {"url"?, "cookie"},
//   "setCookies" {"url"?, "cookies"}, "removeCookie" {"url", "name"}, "removeCookies" url:
//   the host's cookie jar, cookies as snake_case records. getCookies and removeCookies
//   take every cookie of the jar when the data is not a URL text.
// - "getItem", "setItem", "setLoading" reply null, "removeItem" and "getLoading" reply 0,
//   and change nothing (they let scripts written for the sign-in page run here).
// Threads: requests arrive on the main queue; parsing and replies are built on the global
// queue; the jar and the HTTP client are used from the main queue. Commands run
// concurrently; their replies are matched by handle.
class LocalSettingsHostJSI : public WebViewTelemetryJSI {
 public:
  // Over the host's web view, telemetry front and level. The host is held weakly: commands
  // that arrive after it has gone are not answered.
  explicit LocalSettingsHostJSI(const std::shared_ptr<LocalSettingsControl>& control);

  std::shared_ptr<LocalSettingsControl> control() const { return control_.lock(); }

 protected:
  bool handleAction(const Json& handle, const std::string& action, const Json& data) override;

  void handleFetch(const Json& handle, const Json& data);
  void handleGetCookie(const Json& handle, const Json& data);
  void handleGetCookies(const Json& handle, const Json& data);
  void handleSetCookie(const Json& handle, const Json& data);
  void handleSetCookies(const Json& handle, const Json& data);
  void handleRemoveCookie(const Json& handle, const Json& data);
  void handleRemoveCookies(const Json& handle, const Json& data);

 private:
  std::shared_ptr<LocalSettingsHostJSI> self();
  void reply(const Json& handle, bool error, const std::optional<Json>& data);
  // Runs a step of a command on the main or the global queue; a step that throws is
  // answered with error true and the reason.
  void onMainFor(const Json& handle, std::function<void()> task);
  void onGlobalFor(const Json& handle, std::function<void()> task);
  std::function<void()> guarded(const Json& handle, std::function<void()> task);

  std::weak_ptr<LocalSettingsControl> control_;
};

}  // namespace ztk::detail
