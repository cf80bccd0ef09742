#pragma once

#include <cstdint>

#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/UrlErrors.h"

namespace ztk::platform {

// The error domain of the URL session, its user-info keys and its codes are public
// (ZandrelTetherKit/UrlErrors.h): the SDK hands these errors to the host as they are.
using ztk::UrlErrorCode;
using ztk::UrlErrorCurlCodeKey;
using ztk::UrlErrorDomain;
using ztk::UrlErrorFailingUrlKey;
using enum ztk::UrlErrorCode;

// An error of the URL-session domain with a description and, when known, the failing URL.
ErrorPtr makeUrlError(UrlErrorCode code, const std::string& description, const std::string& failingUrl = {});

// Whether the error is the URL session's answer to a cancelled task.
inline bool isCancelledUrlError(const ErrorPtr& error) {
  return error && error->domain() == UrlErrorDomain && error->code() == UrlErrorCancelled;
}

}  // namespace ztk::platform
