#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Standard library only: the engine's web-process extension builds this header too.
namespace ztk::platform {

// A site whose top-frame document requests a screen decorates.
struct DecoratedOrigin {
  std::string scheme;              // lower case
  std::string host;                // lower case; an IPv6 host without brackets
  int port = -1;                   // the effective port (80 for http, 443 for https when none is written); -1: any
  bool includeSubdomains = false;  // the host itself or any name below it
};

// The headers a screen wants on the top-frame document requests of some sites, and only
// there, but for a form's own submission (WebView::setMainFrameDecoration()).
struct MainFrameDecoration {
  std::vector<DecoratedOrigin> origins;
  std::vector<std::pair<std::string, std::string>> headers;  // set in this order, each replacing its name

  // Whether a URL of this scheme, host and effective port belongs to one of the origins.
  bool covers(std::string_view scheme, std::string_view host, int effectivePort) const {
    const std::string lowerScheme = lowered(scheme), lowerHost = lowered(host);
    return std::any_of(origins.begin(), origins.end(), [&](const DecoratedOrigin& origin) {
      if (origin.scheme != lowerScheme || (origin.port >= 0 && origin.port != effectivePort)) return false;
      if (origin.host.empty()) return false;
      if (lowerHost == origin.host) return true;
      return origin.includeSubdomains && lowerHost.size() > origin.host.size() &&
             lowerHost.compare(lowerHost.size() - origin.host.size(), origin.host.size(), origin.host) == 0 &&
             lowerHost[lowerHost.size() - origin.host.size() - 1] == '.';
    });
  }

  bool operator==(const MainFrameDecoration& other) const {
    return headers == other.headers && origins.size() == other.origins.size() &&
           std::equal(origins.begin(), origins.end(), other.origins.begin(),
                      [](const DecoratedOrigin& a, const DecoratedOrigin& b) {
                        return a.scheme == b.scheme && a.host == b.host && a.port == b.port &&
                               a.includeSubdomains == b.includeSubdomains;
                      });
  }

  static std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
  }
};

}  // namespace ztk::platform
