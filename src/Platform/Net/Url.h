#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ztk::platform {

// An absolute URL, parsed once. Scheme and host are kept in lower case; an IPv6 host is kept
// without its brackets ("::1"). Any scheme parses; the URL session accepts only http and https.
class Url {
 public:
  // None for a text that is not an absolute URL with a host.
  static std::optional<Url> parse(std::string_view text);

  // The URL that `reference` (absolute or relative, e.g. a Location header) names when read
  // against this one; none when it does not resolve to a URL with a host.
  std::optional<Url> resolve(std::string_view reference) const;

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The port written in the URL, if any.
  std::optional<std::uint16_t> port() const { return port_; }
  // The written port, or 80 for http and 443 for https (0 for other schemes).
  std::uint16_t effectivePort() const;
  // The path, "/" when the URL has none; never empty for a hierarchical URL.
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }

  bool isHttpOrHttps() const { return scheme_ == "http" || scheme_ == "https"; }
  // Same scheme, host and effective port.
  bool sameOrigin(const Url& other) const;

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:
  Url() = default;
  // Reads `reference` into the parse handle (a CURLU kept opaque here) and takes its parts.
  std::optional<Url> resolveWith(void* handle, std::string_view reference) const;
  std::string text_, scheme_, host_, path_, query_;
  std::optional<std::uint16_t> port_;
};

}  // namespace ztk::platform
