#include "Platform/Net/UrlError.h"

namespace ztk::platform {

ErrorPtr makeUrlError(UrlErrorCode code, const std::string& description, const std::string& failingUrl) {
  UserInfo info{{LocalizedDescriptionKey, description}};
  if (!failingUrl.empty()) info[UrlErrorFailingUrlKey] = failingUrl;
  return Error::make(UrlErrorDomain, code, std::move(info));
}

}  // namespace ztk::platform
