#include "View/LocalSettingsHostJSI.h"

#include <limits>

#include "Common/JSError.h"
#include "Common/NSArrayJSONExtensions.h"
#include "Model/CookieDTO.h"
#include "Model/FetchRequest.h"
#include "Model/FetchRequestMethodEnum.h"
#include "Model/FetchRequestRedirectEnum.h"
#include "Model/FetchResponse.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Net/HttpStatusText.h"
#include "Platform/Net/Url.h"
#include "Services/HttpClient/CookieStorage.h"
#include "Services/HttpClient/HttpClient.h"
#include "View/JSIHelpers.h"
#include "View/LocalSettingsControl.h"

namespace ztk::detail {

namespace {

using platform::HttpCookiePtr;
using platform::Url;
using Cookies = std::vector<HttpCookiePtr>;

std::optional<Url> urlOf(const std::optional<std::string>& text) { return text ? Url::parse(*text) : std::nullopt; }

Json typeError(const std::string& message) {
  JSError error;
  error.setType("error");
  error.setName("TypeError");
  error.setMessage(message);
  return error.toDictionary();
}

Json snakeCaseRecord(const HttpCookiePtr& cookie) {
  auto record = cookie ? CookieDTO::fromNSHTTPCookie(cookie) : nullptr;
  return record ? record->toDictionarySnakeCase() : Json(nullptr);
}

// The response as the script sees it; `requested` is the URL the script asked for.
Json fetchReply(const platform::HttpUrlResponse& response, const std::optional<platform::Bytes>& data,
                const Url& requested) {
  FetchResponse reply;
  reply.Body = data;
  StringMap headers;
  for (const auto& [name, value] : response.headerFields) headers[name] = value;
  reply.Headers = std::move(headers);
  reply.Url = response.url.absoluteString();
  // Both sides in the URL parser's spelling, so that "https://Shop.test" is not reported as
  // redirected to "https://shop.test/".
  reply.Redirected = *reply.Url != requested.absoluteString();
  const long status = response.statusCode;
  reply.Status =
      status < 0 || status > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(status);
  reply.StatusText = platform::localizedStringForStatusCode(status);
  return reply.toDictionary();
}

}  // namespace

LocalSettingsHostJSI::LocalSettingsHostJSI(const std::shared_ptr<LocalSettingsControl>& control)
    : WebViewTelemetryJSI(control->webView(), LocalSettingsControl::kHandlerName, control->telemetryLogLevel(),
                          control->telemetryService()),
      control_(control) {}

std::shared_ptr<LocalSettingsHostJSI> LocalSettingsHostJSI::self() {
  return std::static_pointer_cast<LocalSettingsHostJSI>(shared_from_this());
}

void LocalSettingsHostJSI::onMainFor(const Json& handle, std::function<void()> task) {
  onMain(guarded(handle, std::move(task)));
}

void LocalSettingsHostJSI::onGlobalFor(const Json& handle, std::function<void()> task) {
  onGlobal(guarded(handle, std::move(task)));
}

std::function<void()> LocalSettingsHostJSI::guarded(const Json& handle, std::function<void()> task) {
  // A command that fails half-way still answers the script, as a failing action does.
  return [weak = std::weak_ptr<LocalSettingsHostJSI>(self()), handle, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      if (auto bridge = weak.lock()) bridge->reply(handle, true, Json(e.what()));
    }
  };
}

void LocalSettingsHostJSI::reply(const Json& handle, bool error, const std::optional<Json>& data) {
  invokeRecvMessageAsyncWithResult(name(), handle, error, data);
}

bool LocalSettingsHostJSI::handleAction(const Json& handle, const std::string& action, const Json& data) {
  if (WebViewTelemetryJSI::handleAction(handle, action, data)) return true;
  using Handler = void (LocalSettingsHostJSI::*)(const Json&, const Json&);
  static const std::map<std::string, Handler> commands = {
      {"fetch", &LocalSettingsHostJSI::handleFetch},
      {"getCookie", &LocalSettingsHostJSI::handleGetCookie},
      {"getCookies", &LocalSettingsHostJSI::handleGetCookies},
      {"setCookie", &LocalSettingsHostJSI::handleSetCookie},
      {"setCookies", &LocalSettingsHostJSI::handleSetCookies},
      {"removeCookie", &LocalSettingsHostJSI::handleRemoveCookie},
      {"removeCookies", &LocalSettingsHostJSI::handleRemoveCookies},
  };
  if (auto it = commands.find(action); it != commands.end()) {
    (this->*(it->second))(handle, data);
    return true;
  }
  // Storage and loading: fixed answers, nothing kept.
  if (action == "getItem" || action == "setItem" || action == "setLoading") {
    reply(handle, false, Json(nullptr));
    return true;
  }
  if (action == "removeItem" || action == "getLoading") {
    reply(handle, false, Json(0));
    return true;
  }
  return false;
}

void LocalSettingsHostJSI::handleFetch(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    auto request = FetchRequest::loadFromDictionary(data);
    if (!request) return self->reply(handle, true, Json(nullptr));
    // Only web URLs: the client's session refuses other schemes too, and its redirects to
    // them; refusing here keeps a script from even asking.
    auto url = urlOf(request->Url);
    if (!url || !url->isHttpOrHttps()) {
      return self->reply(handle, true, typeError("Only http and https URLs can be fetched"));
    }
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : request->Headers.value_or(StringMap{})) {
      if (value) headers[name] = *value;
    }
    const bool dontFollowRedirects =
        request->Redirect != static_cast<std::int64_t>(FetchRequestRedirectEnum::Value::Follow);
    self->onMainFor(handle, [self, handle, request, url = *url, headers = std::move(headers), dontFollowRedirects] {
      auto control = self->control();
      if (!control) return;
      control->httpClient().sendDataRecvData(
          *request->Url, FetchRequestMethodEnum::toString(request->Method), headers, request->Body, dontFollowRedirects,
          nullptr,
          [self, handle, url](std::optional<platform::Bytes> bytes, platform::HttpUrlResponsePtr response,
                              ErrorPtr error) {
            self->onGlobalFor(
                handle, [self, handle, url, bytes = std::move(bytes), response = std::move(response), error] {
                  if (response) return self->reply(handle, false, fetchReply(*response, bytes, url));
                  const std::string message = error ? error->localizedDescription() : std::string();
                  self->reply(handle, true, typeError(message.empty() ? "Network request failed" : message));
                });
          });
    });
  });
}

void LocalSettingsHostJSI::handleGetCookie(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    auto name = textMember(data, "name");
    auto url = urlOf(textMember(data, "url"));
    if (!name || !url) return self->reply(handle, true, Json(nullptr));
    self->onMainFor(handle, [self, handle, name = *name, url = *url] {
      auto control = self->control();
      if (!control) return;
      auto cookies = control->cookieStorage()->cookiesForURL(url).value_or(Cookies{});
      self->onGlobalFor(handle, [self, handle, name, cookies = std::move(cookies)] {
        for (const auto& cookie : cookies) {
          if (cookie && cookie->name() == name) return self->reply(handle, false, snakeCaseRecord(cookie));
        }
        self->reply(handle, false, Json(nullptr));
      });
    });
  });
}

void LocalSettingsHostJSI::handleRemoveCookie(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    auto name = textMember(data, "name");
    auto urlText = textMember(data, "url");
    if (!name || !urlText) return self->reply(handle, true, Json(nullptr));
    // A text that is no URL names no cookies: nothing is removed.
    self->onMainFor(handle, [self, handle, name = *name, url = urlOf(urlText)] {
      auto control = self->control();
      if (!control) return;
      bool removed = false;
      if (url) {
        const auto& jar = control->cookieStorage();
        for (const auto& cookie : jar->cookiesForURL(*url).value_or(Cookies{})) {
          if (cookie && cookie->name() == name) {
            jar->deleteCookie(cookie);
            removed = true;
          }
        }
      }
      self->onGlobalFor(handle, [self, handle, removed] { self->reply(handle, false, Json(removed)); });
    });
  });
}

void LocalSettingsHostJSI::handleSetCookie(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    const Json* record = member(data, "cookie");
    auto dto = record ? CookieDTO::loadFromDictionarySnakeCase(*record) : nullptr;
    auto cookie = dto ? dto->toNSHTTPCookie() : nullptr;
    if (!cookie) return self->reply(handle, true, Json(nullptr));
    self->onMainFor(handle, [self, handle, cookie, url = urlOf(textMember(data, "url"))] {
      auto control = self->control();
      if (!control) return;
      if (url) {
        control->cookieStorage()->setCookies({cookie}, *url, std::nullopt);
      } else {
        control->cookieStorage()->setCookie(cookie);
      }
      self->onGlobalFor(handle, [self, handle] { self->reply(handle, false, Json(1)); });
    });
  });
}

void LocalSettingsHostJSI::handleSetCookies(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    const Json* records = member(data, "cookies");
    auto list = records ? fromJSONObjectForCookieDTO(*records) : std::nullopt;
    if (!list) return self->reply(handle, true, Json(nullptr));
    auto cookies = fromCookieDTOForNSHTTPCookie(list).value_or(Cookies{});
    self->onMainFor(handle, [self, handle, cookies = std::move(cookies), url = urlOf(textMember(data, "url"))] {
      auto control = self->control();
      if (!control) return;
      if (url) {
        control->cookieStorage()->setCookies(cookies, *url, std::nullopt);
      } else {
        for (const auto& cookie : cookies) control->cookieStorage()->setCookie(cookie);
      }
      self->onGlobalFor(handle, [self, handle, made = !cookies.empty()] { self->reply(handle, false, Json(made)); });
    });
  });
}

void LocalSettingsHostJSI::handleGetCookies(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    auto url = data.is_string() ? Url::parse(data.get<std::string>()) : std::nullopt;
    self->onMainFor(handle, [self, handle, url] {
      auto control = self->control();
      if (!control) return;
      const auto& jar = control->cookieStorage();
      auto cookies = url ? jar->cookiesForURL(*url).value_or(Cookies{}) : jar->cookies();
      self->onGlobalFor(handle, [self, handle, cookies = std::move(cookies)] {
        Json records = Json::array();
        for (const auto& cookie : cookies) records.push_back(snakeCaseRecord(cookie));
        self->reply(handle, false, records);
      });
    });
  });
}

void LocalSettingsHostJSI::handleRemoveCookies(const Json& handle, const Json& data) {
  onGlobalFor(handle, [self = self(), handle, data] {
    auto url = data.is_string() ? Url::parse(data.get<std::string>()) : std::nullopt;
    self->onMainFor(handle, [self, handle, url] {
      auto control = self->control();
      if (!control) return;
      const auto& jar = control->cookieStorage();
      auto cookies = url ? jar->cookiesForURL(*url).value_or(Cookies{}) : jar->cookies();
      for (const auto& cookie : cookies) jar->deleteCookie(cookie);
      self->onGlobalFor(handle, [self, handle, any = !cookies.empty()] { self->reply(handle, false, Json(any)); });
    });
  });
}

}  // namespace ztk::detail
