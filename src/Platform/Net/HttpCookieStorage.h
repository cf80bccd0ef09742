#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Net/HttpCookie.h"
#include "Platform/Net/Url.h"

namespace ztk::platform {

class UrlSessionDataTask;

// Which cookies a store accepts. Stores keep the value as given, so a value outside the
// three is possible and means "always".
enum class HttpCookieAcceptPolicy : std::uint32_t { Always = 0, Never = 1, OnlyFromMainDocumentDomain = 2 };

// A cookie store as a URL session uses it. Every operation may be called from any thread.
// A session asks getCookiesForTask() before each request it sends (every redirect hop too)
// and hands storeCookies() the cookies of each response it receives.
class HttpCookieStorage {
 public:
  virtual ~HttpCookieStorage() = default;

  // A snapshot of every stored cookie.
  virtual std::vector<HttpCookiePtr> cookies() const = 0;
  // The cookies to send to `url`, or none when no cookie matches.
  virtual std::optional<std::vector<HttpCookiePtr>> cookiesForURL(const Url& url) = 0;
  virtual void setCookie(const HttpCookiePtr& cookie) = 0;
  // Stores cookies that a response from `url` set, as the accept policy allows.
  virtual void setCookies(const std::vector<HttpCookiePtr>& cookies, const Url& url,
                          const std::optional<Url>& mainDocumentURL) = 0;
  virtual void deleteCookie(const HttpCookiePtr& cookie) = 0;
  virtual void removeAllCookies() = 0;
  virtual HttpCookieAcceptPolicy cookieAcceptPolicy() const = 0;
  virtual void setCookieAcceptPolicy(HttpCookieAcceptPolicy policy) = 0;

  // The session's two hooks. By default: setCookies() for the URL of the task's current
  // request without a main document URL, and cookiesForURL() of that URL, handed to the
  // handler at once on the calling thread.
  virtual void storeCookies(const std::vector<HttpCookiePtr>& cookies, const UrlSessionDataTask& task);
  virtual void getCookiesForTask(const UrlSessionDataTask& task,
                                 const std::function<void(std::optional<std::vector<HttpCookiePtr>>)>& handler);
};

// The process's shared store: in memory, RFC 6265 matching. Cookies are kept per name,
// domain and path; a cookie whose domain does not cover the URL it came with, or is a public
// suffix other than the URL's own host, is refused;
// cookies for a URL come longest path first, then oldest first.
class InMemoryHttpCookieStorage : public HttpCookieStorage {
 public:
  // The one shared store, created on first use and kept for the process.
  static std::shared_ptr<InMemoryHttpCookieStorage> shared();

  InMemoryHttpCookieStorage();
  ~InMemoryHttpCookieStorage() override;

  std::vector<HttpCookiePtr> cookies() const override;
  std::optional<std::vector<HttpCookiePtr>> cookiesForURL(const Url& url) override;
  // Stores a cookie without a URL to check it against; an expired cookie removes its
  // namesake.
  void setCookie(const HttpCookiePtr& cookie) override;
  void setCookies(const std::vector<HttpCookiePtr>& cookies, const Url& url,
                  const std::optional<Url>& mainDocumentURL) override;
  void deleteCookie(const HttpCookiePtr& cookie) override;
  void removeAllCookies() override;
  HttpCookieAcceptPolicy cookieAcceptPolicy() const override;
  void setCookieAcceptPolicy(HttpCookieAcceptPolicy policy) override;

  // RFC 6265 matching, shared with tests: does `cookieDomain` (leading "." for a domain
  // cookie) cover `host`, and does `cookiePath` cover `requestPath`?
  static bool domainMatches(const std::string& cookieDomain, const std::string& host);
  static bool pathMatches(const std::string& cookiePath, const std::string& requestPath);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ztk::platform
