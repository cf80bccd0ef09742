#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Log/Log.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The domain of errors that stay inside the SDK: the public domain followed by ".internal".
extern const char* const InternalErrorDomain;

// An error's localized description for a log line, followed by its failure reason when it
// has one; "(null)" for no error.
std::string describe(const ErrorPtr& error);

enum InternalErrorCode : std::int64_t {
  InternalErrorCodeSessionExpired = -1000001,
  InternalErrorCodeChannelProfilesException = -1000002,
  InternalErrorCodeJSException = -1000003,
};

// The SDK's factory of errors: one function per public code (through ztk::Errors, with
// only the user-info entry that code carries) and one per internal code. Class methods
// only; pure, any thread.
class Errors {
 public:
  Errors() = delete;

  static ErrorPtr createErrorUnknown();
  static ErrorPtr createErrorSDKVersionNotSupported();
  static ErrorPtr createErrorSystemMaintenance();
  static ErrorPtr createErrorNetworkRequestFailed(std::int64_t statusCode);
  // The partial result is stored only when one is given.
  static ErrorPtr createErrorOperationCanceled(std::optional<std::any> partialResult = std::nullopt);
  static ErrorPtr createErrorInvalidArgument(std::optional<std::string> paramName = std::nullopt);
  // The error that kept the list, when known, goes under UnderlyingErrorKey (an ErrorPtr);
  // its failure reason, when it has one, is this error's too, where a host looks first.
  static ErrorPtr createErrorServiceFetchingFailed(ErrorPtr underlying = nullptr);
  static ErrorPtr createErrorServiceLinkingFailed(std::optional<std::string> serviceMessage = std::nullopt);
  static ErrorPtr createErrorServiceUnsupported();
  static ErrorPtr createErrorServiceTemporarilyUnavailable();
  static ErrorPtr createErrorServiceLoginFailed();
  static ErrorPtr createErrorServiceProfileNotFound();
  static ErrorPtr createErrorServiceProfilePinMismatch();
  static ErrorPtr createErrorServiceContentNotFound();
  // Why no screen could be shown, when known, goes under LocalizedFailureReasonKey.
  static ErrorPtr createErrorInvalidViewContext(std::optional<std::string> reason = std::nullopt);
  static ErrorPtr createErrorUserConsentRequired();

  static bool isError(const ErrorPtr& error, std::int64_t code) { return ztk::Errors::isError(error, code); }

  // The same error (domain, code and every other entry) with `reason` under
  // LocalizedFailureReasonKey, in place of any reason it had; null stays null.
  static ErrorPtr withFailureReason(const ErrorPtr& error, std::string reason);

  // An error of the internal domain. The description goes through the host's own strings
  // table first (an entry keyed by exactly that text replaces it); no description is the
  // empty text. The given entries are copied over it and win.
  static ErrorPtr createInternalError(std::int64_t code, const std::optional<std::string>& description,
                                      const UserInfo& userInfo = {});
  static ErrorPtr createInternalErrorSessionExpired();
  static ErrorPtr createInternalErrorChannelProfilesException();
  // A page script's rejection value: "data" holds it (as Json); a script error record
  // also gives "jsError" (std::shared_ptr<JSError>) and its message as the description.
  // A rejection without any value has no "data".
  static ErrorPtr createInternalErrorJSException(const std::optional<Json>& value);

  // True when the error has that code and is of the internal domain.
  static bool isInternalError(const ErrorPtr& error, std::int64_t code);
  // True for a cancelled call: the SDK's -10004, or the URL session's cancelled request.
  static bool isCancellation(const ErrorPtr& error);
  // The level of a failure's log line: error, but information for a cancellation, which is
  // what the host asked for and no error.
  static platform::log::Flag failureLogFlag(const ErrorPtr& error) {
    return isCancellation(error) ? platform::log::Info : platform::log::Error;
  }
};

}  // namespace ztk::detail

// Logs a failure of `error` at the level failureLogFlag gives it.
#define ZTK_LOG_FAILURE(error, ...) ZTK_LOG_AT(::ztk::detail::Errors::failureLogFlag(error), __VA_ARGS__)
