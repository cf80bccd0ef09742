#include "Platform/Net/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "Platform/Net/HttpHeaders.h"

namespace ztk::platform {

namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  UrlHandle base(curl_url());
  if (!base) return std::nullopt;
  return Url().resolveWith(base.get(), text);
}

std::optional<Url> Url::resolve(std::string_view reference) const {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return resolveWith(handle.get(), reference);
}

std::optional<Url> Url::resolveWith(void* opaque, std::string_view reference) const {
  auto* handle = static_cast<CURLU*>(opaque);
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  std::string ref(reference);
  if (curl_url_set(handle, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto text = part(handle, CURLUPART_URL);
  auto scheme = part(handle, CURLUPART_SCHEME);
  auto host = part(handle, CURLUPART_HOST);
  if (!text || !scheme || !host || host->empty()) return std::nullopt;
  // The parser decodes a percent-escaped host ("%7F" becomes a raw DEL) and does not refuse
  // every control byte it gives; such a text would not parse again, nor name a real host.
  if (std::any_of(text->begin(), text->end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  Url url;
  url.text_ = *text;
  url.scheme_ = toLowerAscii(*scheme);
  url.host_ = toLowerAscii(*host);
  if (url.host_.size() > 2 && url.host_.front() == '[' && url.host_.back() == ']') {
    url.host_ = url.host_.substr(1, url.host_.size() - 2);
  }
  url.path_ = part(handle, CURLUPART_PATH).value_or(std::string());
  if (url.path_.empty()) url.path_.push_back('/');
  url.query_ = part(handle, CURLUPART_QUERY).value_or("");
  if (auto port = part(handle, CURLUPART_PORT)) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec != std::errc() || end != port->data() + port->size() || value == 0 || value > 65535) return std::nullopt;
    url.port_ = static_cast<std::uint16_t>(value);
  }
  return url;
}

std::uint16_t Url::effectivePort() const {
  if (port_) return *port_;
  if (scheme_ == "http") return 80;
  if (scheme_ == "https") return 443;
  return 0;
}

bool Url::sameOrigin(const Url& other) const {
  return scheme_ == other.scheme_ && host_ == other.host_ && effectivePort() == other.effectivePort();
}

}  // namespace ztk::platform
