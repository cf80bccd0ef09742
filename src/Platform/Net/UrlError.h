#pragma once

#include <cstdint>

#include "ZandrelTetherKit/Error.h"

namespace ztk::platform {

// The error domain of the URL session. Its codes are stable: callers compare with them.
inline constexpr const char* UrlErrorDomain = "ztk.platform.url";

// User-info keys of URL-session errors: the URL text that failed and, when libcurl reported
// the failure, its result code (std::int64_t) and message.
inline constexpr const char* UrlErrorFailingUrlKey = "failingURL";
inline constexpr const char* UrlErrorCurlCodeKey = "curlCode";

enum UrlErrorCode : std::int64_t {
  UrlErrorUnknown = -1,
  UrlErrorCancelled = -999,
  UrlErrorBadUrl = -1000,
  UrlErrorTimedOut = -1001,
  UrlErrorUnsupportedUrl = -1002,  // not http or https, also as a redirect target
  UrlErrorCannotFindHost = -1003,
  UrlErrorCannotConnectToHost = -1004,
  UrlErrorNetworkConnectionLost = -1005,  // the server closed the connection before a full answer
  UrlErrorTooManyRedirects = -1007,
  UrlErrorBadServerResponse = -1011,  // not an HTTP answer, or a broken one
  UrlErrorCannotDecodeContentData = -1016,
  UrlErrorDataLengthExceedsMaximum = -1103,  // the answer is larger than the session allows
  UrlErrorInvalidRequest = -1017,            // the request's method or header fields are malformed
  UrlErrorInsecureRedirect = -1022,          // a redirect from https to http, refused (PeerPolicy)
  UrlErrorNonPublicAddress = -1023,          // the host has no public address (PeerPolicy)
  UrlErrorSecureConnectionFailed = -1200,
  UrlErrorServerCertificateUntrusted = -1202,
};

// An error of the URL-session domain with a description and, when known, the failing URL.
ErrorPtr makeUrlError(UrlErrorCode code, const std::string& description, const std::string& failingUrl = {});

}  // namespace ztk::platform
