#include "Common/Errors.h"

#include <memory>
#include <string_view>

#include "Common/BundleResources.h"
#include "Common/JSError.h"
#include "Platform/Bundle/HostBundle.h"
#include "ZandrelTetherKit/UrlErrors.h"

namespace ztk::detail {

std::string describe(const ErrorPtr& error) {
  if (!error) return "(null)";
  std::string text = error->localizedDescription();
  if (auto reason = error->userInfoValue<std::string>(LocalizedFailureReasonKey); reason && !reason->empty()) {
    // A description that is no sentence of its own (the transport's own texts end without
    // a stop) gets one, so that the reason reads as the next sentence.
    if (!text.empty() && std::string_view(".!?").find(text.back()) == std::string_view::npos) text += '.';
    text += " " + *reason;
  }
  return text;
}

const char* const InternalErrorDomain = ZTK_ERROR_DOMAIN ".internal";

namespace {

ErrorPtr publicError(std::int64_t code, UserInfo userInfo = {}) { return ztk::Errors::createError(code, userInfo); }

}  // namespace

ErrorPtr Errors::createErrorUnknown() { return publicError(ErrorCodeUnknown); }
ErrorPtr Errors::createErrorSDKVersionNotSupported() { return publicError(ErrorCodeSDKVersionNotSupported); }
ErrorPtr Errors::createErrorSystemMaintenance() { return publicError(ErrorCodeSystemMaintenance); }

ErrorPtr Errors::createErrorNetworkRequestFailed(std::int64_t statusCode) {
  return publicError(ErrorCodeNetworkRequestFailed, {{ErrorUserInfoStatusCodeKey, statusCode}});
}

ErrorPtr Errors::createErrorOperationCanceled(std::optional<std::any> partialResult) {
  if (!partialResult) return publicError(ErrorCodeOperationCanceled);
  return publicError(ErrorCodeOperationCanceled, {{ErrorUserInfoPartialResultKey, std::move(*partialResult)}});
}

ErrorPtr Errors::createErrorInvalidArgument(std::optional<std::string> paramName) {
  if (!paramName) return publicError(ErrorCodeInvalidArgument);
  return publicError(ErrorCodeInvalidArgument, {{ErrorUserInfoParamNameKey, std::move(*paramName)}});
}

ErrorPtr Errors::createErrorServiceFetchingFailed(ErrorPtr underlying) {
  if (!underlying) return publicError(ErrorCodeServiceFetchingFailed);
  UserInfo userInfo;
  if (auto reason = underlying->userInfoValue<std::string>(LocalizedFailureReasonKey); reason && !reason->empty()) {
    userInfo[LocalizedFailureReasonKey] = std::move(*reason);
  }
  userInfo[UnderlyingErrorKey] = std::move(underlying);
  return publicError(ErrorCodeServiceFetchingFailed, std::move(userInfo));
}

ErrorPtr Errors::createErrorServiceLinkingFailed(std::optional<std::string> serviceMessage) {
  if (!serviceMessage) return publicError(ErrorCodeServiceLinkingFailed);
  return publicError(ErrorCodeServiceLinkingFailed, {{ErrorUserInfoServiceMessageKey, std::move(*serviceMessage)}});
}

ErrorPtr Errors::createErrorServiceUnsupported() { return publicError(ErrorCodeServiceUnsupported); }
ErrorPtr Errors::createErrorServiceTemporarilyUnavailable() {
  return publicError(ErrorCodeServiceTemporarilyUnavailable);
}
ErrorPtr Errors::createErrorServiceLoginFailed() { return publicError(ErrorCodeServiceLoginFailed); }
ErrorPtr Errors::createErrorServiceProfileNotFound() { return publicError(ErrorCodeServiceProfileNotFound); }
ErrorPtr Errors::createErrorServiceProfilePinMismatch() { return publicError(ErrorCodeServiceProfilePinMismatch); }
ErrorPtr Errors::createErrorServiceContentNotFound() { return publicError(ErrorCodeServiceContentNotFound); }
ErrorPtr Errors::createErrorInvalidViewContext(std::optional<std::string> reason) {
  if (!reason) return publicError(ErrorCodeInvalidViewContext);
  return publicError(ErrorCodeInvalidViewContext, {{LocalizedFailureReasonKey, std::move(*reason)}});
}
ErrorPtr Errors::createErrorUserConsentRequired() { return publicError(ErrorCodeUserConsentRequired); }

ErrorPtr Errors::withFailureReason(const ErrorPtr& error, std::string reason) {
  if (!error) return error;
  UserInfo userInfo = error->userInfo();
  userInfo[LocalizedFailureReasonKey] = std::move(reason);
  return Error::make(error->domain(), error->code(), std::move(userInfo));
}

ErrorPtr Errors::createInternalError(std::int64_t code, const std::optional<std::string>& description,
                                     const UserInfo& userInfo) {
  const std::string text = description.value_or(std::string());
  UserInfo merged{{LocalizedDescriptionKey, platform::HostBundle::shared().localizedString(text)}};
  for (const auto& [key, value] : userInfo) merged[key] = value;
  return Error::make(InternalErrorDomain, code, std::move(merged));
}

ErrorPtr Errors::createInternalErrorSessionExpired() {
  return createInternalError(InternalErrorCodeSessionExpired,
                             BundleResources::localizedText(BRSessionExpiredErrorMessage));
}

ErrorPtr Errors::createInternalErrorChannelProfilesException() {
  return createInternalError(InternalErrorCodeChannelProfilesException,
                             BundleResources::localizedText(BRServiceProfilesErrorMessage));
}

ErrorPtr Errors::createInternalErrorJSException(const std::optional<Json>& value) {
  const std::string generic = BundleResources::localizedText(BRJSExceptionErrorMessage);
  if (!value) return createInternalError(InternalErrorCodeJSException, generic);
  UserInfo userInfo{{"data", *value}};
  if (value->is_object()) {
    if (auto record = JSError::loadFromDictionary(*value)) {
      const bool hasMessage = record->message() && !record->message()->empty();
      const std::string description = hasMessage ? *record->message() : generic;
      userInfo["jsError"] = std::move(record);
      return createInternalError(InternalErrorCodeJSException, description, userInfo);
    }
  } else if (value->is_string()) {
    return createInternalError(InternalErrorCodeJSException, value->get<std::string>(), userInfo);
  }
  return createInternalError(InternalErrorCodeJSException, generic, userInfo);
}

bool Errors::isInternalError(const ErrorPtr& error, std::int64_t code) {
  return error && error->code() == code && error->domain() == InternalErrorDomain;
}

bool Errors::isCancellation(const ErrorPtr& error) {
  return isError(error, ErrorCodeOperationCanceled) ||
         (error && error->domain() == UrlErrorDomain && error->code() == UrlErrorCancelled);
}

}  // namespace ztk::detail
