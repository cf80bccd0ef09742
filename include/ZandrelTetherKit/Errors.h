#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The domain of every error the SDK reports to the host: a reverse-domain identifier.
extern ZTK_EXPORT const char* const ErrorDomain;

// User-info keys of the SDK's errors, with the type each holds (read them with
// Error::userInfoValue; any integer type finds the status code):
// - "statusCode", on -10003: the HTTP status, std::int64_t;
// - "partialResult", on -10004: the results gathered before the cancellation, of the
//   result type of the cancelled call, only when there are any;
// - "paramName", on -10005: the offending parameter's name, std::string;
// - "serviceMessage", on -20001: the message of the service's validation, std::string;
// - UnderlyingErrorKey (Error.h), on -20000: the back-end's or the network's error that kept
//   the list (an unreachable back-end, an untrusted certificate), ErrorPtr, when there is one;
// - LocalizedFailureReasonKey (Error.h), on -30000: why no screen could be shown (there is no
//   display, or the application shows no window), std::string, when the SDK can tell;
// - LocalizedDescriptionKey, on every error: the description, std::string.
inline constexpr const char* ErrorUserInfoStatusCodeKey = "statusCode";
inline constexpr const char* ErrorUserInfoPartialResultKey = "partialResult";
inline constexpr const char* ErrorUserInfoParamNameKey = "paramName";
inline constexpr const char* ErrorUserInfoServiceMessageKey = "serviceMessage";

// The codes of ErrorDomain.
enum ErrorCode : std::int64_t {
  ErrorCodeUnknown = -10000,
  ErrorCodeSDKVersionNotSupported = -10001,
  ErrorCodeSystemMaintenance = -10002,
  ErrorCodeNetworkRequestFailed = -10003,
  ErrorCodeOperationCanceled = -10004,
  ErrorCodeInvalidArgument = -10005,
  ErrorCodeServiceFetchingFailed = -20000,
  ErrorCodeServiceLinkingFailed = -20001,
  ErrorCodeServiceUnsupported = -20002,
  ErrorCodeServiceTemporarilyUnavailable = -20003,
  ErrorCodeServiceLoginFailed = -20004,
  ErrorCodeServiceProfileNotFound = -20005,
  ErrorCodeServiceProfilePinMismatch = -20006,
  ErrorCodeServiceContentNotFound = -20007,
  ErrorCodeInvalidViewContext = -30000,
  ErrorCodeUserConsentRequired = -40000,
};

// Tests and builds errors of ErrorDomain. Class methods only; any thread.
class ZTK_EXPORT Errors {
 public:
  Errors() = delete;

  // True when the error is present and of ErrorDomain.
  static bool isError(const ErrorPtr& error);
  // True when the error is present, of ErrorDomain and has that code.
  static bool isError(const ErrorPtr& error, std::int64_t code);

  // An error of ErrorDomain. Its description is the given one when the user info has a
  // non-empty text under LocalizedDescriptionKey, else the SDK's text for the code; every
  // given entry is kept and wins over the computed description.
  static ErrorPtr createError(std::int64_t code, const UserInfo& userInfo = {});

  // The SDK's description of a code: the text of its strings key, for -10005 filled with
  // the user info's parameter name (or "<unknown>"); the unknown-error text for a code
  // outside the table. None when the SDK's resources cannot be found.
  static std::optional<std::string> descriptionForCode(std::int64_t code, const UserInfo& userInfo = {});
};

}  // namespace ztk
