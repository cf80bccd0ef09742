#pragma once

#include <cstdint>

namespace ztk {

// The domain of the errors of the SDK's HTTP transport: a request that ended before an HTTP
// answer could be used (no network, a host that cannot be found or reached, a server that
// cannot be trusted, a time-out, an answer larger than the SDK accepts). The SDK hands these
// errors to the host as they are, beside those of ErrorDomain (Errors.h). The codes are
// stable; compare with them.
inline constexpr const char* UrlErrorDomain = "ztk.platform.url";

// User-info keys of UrlErrorDomain: the URL that failed, std::string; and, when the
// transport's HTTP library reported the failure, its own result code, std::int64_t.
inline constexpr const char* UrlErrorFailingUrlKey = "failingURL";
inline constexpr const char* UrlErrorCurlCodeKey = "curlCode";

// The codes of UrlErrorDomain.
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
  UrlErrorInvalidRequest = -1017,            // the request's method or header fields are malformed
  UrlErrorInsecureRedirect = -1022,          // a redirect from https to http, refused
  UrlErrorNonPublicAddress = -1023,          // the host has no public address, refused
  UrlErrorDataLengthExceedsMaximum = -1103,  // the answer is larger than the SDK accepts
  UrlErrorSecureConnectionFailed = -1200,
  UrlErrorServerCertificateUntrusted = -1202,
};

}  // namespace ztk
