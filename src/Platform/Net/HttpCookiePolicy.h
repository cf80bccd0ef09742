#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztk::platform {

// The same-site policy a platform cookie may carry. A cookie without a policy holds none
// (std::nullopt), never a third member.
enum class HttpCookieSameSitePolicy { Lax, Strict };

// "Lax" or "Strict": the text a cookie's properties and Set-Cookie headers carry.
inline const char* toString(HttpCookieSameSitePolicy policy) {
  return policy == HttpCookieSameSitePolicy::Lax ? "Lax" : "Strict";
}

// Reads a policy text ignoring letter case; any other text gives none.
inline std::optional<HttpCookieSameSitePolicy> sameSitePolicyFromString(std::string_view text) {
  auto equalsIgnoringCase = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (equalsIgnoringCase("lax")) return HttpCookieSameSitePolicy::Lax;
  if (equalsIgnoringCase("strict")) return HttpCookieSameSitePolicy::Strict;
  return std::nullopt;
}

}  // namespace ztk::platform
