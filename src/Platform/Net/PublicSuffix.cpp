#include "Platform/Net/PublicSuffix.h"

#include <libpsl.h>

#include <string>

#include "Platform/Net/HttpHeaders.h"  // toLowerAscii, equalsIgnoringCase

namespace ztk::platform {
namespace {

// The built-in list is a constant of the library; a library built without one reads the
// system's copy once.
const psl_ctx_t* context() {
  static const psl_ctx_t* psl = [] {
    const psl_ctx_t* builtin = psl_builtin();
    return builtin ? builtin : psl_latest(nullptr);
  }();
  return psl;
}

}  // namespace

bool isPublicSuffix(std::string_view domain) {
  const psl_ctx_t* psl = context();
  if (!psl || domain.empty()) return false;
  const std::string lower = toLowerAscii(domain);  // also ends the text for the C interface
  if (lower.find('\0') != std::string::npos) return false;
  return psl_is_public_suffix2(psl, lower.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool isPublicSuffixCookieDomain(std::string_view cookieDomain, std::string_view host) {
  if (!cookieDomain.empty() && cookieDomain.front() == '.') cookieDomain.remove_prefix(1);
  return isPublicSuffix(cookieDomain) && !equalsIgnoringCase(cookieDomain, host);
}

std::optional<std::string> registrableDomain(std::string_view host) {
  const psl_ctx_t* psl = context();
  if (!psl || host.empty()) return std::nullopt;
  const std::string lower = toLowerAscii(host);
  if (lower.find('\0') != std::string::npos) return std::nullopt;
  const char* domain = psl_registrable_domain(psl, lower.c_str());
  if (!domain) return std::nullopt;
  return std::string(domain);
}

}  // namespace ztk::platform
