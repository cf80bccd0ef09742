// Set-Cookie header lines as a server sends them, read by both readers: the platform's, for
// the URL of the response (first line of the input), and the cookie record's. Every cookie
// read must be one the platform would make and must survive the record's text form.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Model/CookieDTO.h"
#include "Platform/Net/HttpCookie.h"
#include "Platform/Net/HttpCookieStorage.h"
#include "Services/HttpClient/CookieStorage.h"

using namespace ztk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [address, rest] = fuzz::firstLine(fuzz::text(data, size));
  std::vector<std::string> lines;
  for (std::string_view left = rest;;) {
    auto [line, next] = fuzz::firstLine(left);
    if (line.empty() && next == left) {  // the last line
      lines.emplace_back(next);
      break;
    }
    lines.emplace_back(line);
    left = next;
  }

  auto url = platform::Url::parse(address);
  if (!url) url = platform::Url::parse("https://www.example.test/a/b");
  auto cookies = platform::HttpCookie::cookiesFromSetCookieLines(lines, *url);
  platform::HttpHeaderFields joined{{"Set-Cookie", std::string(rest)}};
  auto more = platform::HttpCookie::cookiesWithResponseHeaderFields(joined, *url);
  cookies.insert(cookies.end(), more.begin(), more.end());

  platform::InMemoryHttpCookieStorage shared;
  detail::CookieStorage jar;
  shared.setCookies(cookies, *url, std::nullopt);
  jar.setCookies(cookies, *url, std::nullopt);
  (void)shared.cookiesForURL(*url);
  (void)jar.cookiesForURL(*url);
  (void)platform::HttpCookie::cookieHeaderValue(cookies);

  for (const auto& cookie : cookies) {
    fuzz::require(cookie && !cookie->name().empty() && !cookie->domain().empty());
    auto record = detail::CookieDTO::fromNSHTTPCookie(cookie);
    fuzz::require(record && detail::CookieDTO::fromData(record->toData()));
    (void)record->toNSHTTPCookie();
  }
  for (const auto& line : lines) {
    if (auto record = detail::CookieDTO::fromData(line)) {
      (void)record->toNSHTTPCookie();
      fuzz::require(detail::CookieDTO::fromData(record->toData()) != nullptr);
    }
  }
  return 0;
}
