// The public error helpers of include/ZandrelTetherKit/Errors.h.
#include <map>

#include "Common/BundleResources.h"
#include "ZandrelTetherKit/Errors.h"

namespace ztk {

const char* const ErrorDomain = ZTK_ERROR_DOMAIN;

namespace {

// The strings key of each public code.
const std::map<std::int64_t, const char*>& keysByCode() {
  static const std::map<std::int64_t, const char*> keys = {
      {ErrorCodeUnknown, detail::BRUnknownErrorMessage},
      {ErrorCodeSDKVersionNotSupported, detail::BRUpgradeRequiredErrorMessage},
      {ErrorCodeSystemMaintenance, detail::BRScheduledMaintenanceErrorMessage},
      {ErrorCodeNetworkRequestFailed, detail::BRNetworkErrorMessage},
      {ErrorCodeOperationCanceled, detail::BROperationCanceledErrorMessage},
      {ErrorCodeInvalidArgument, detail::BRInvalidArgumentErrorMessageFormat},
      {ErrorCodeServiceFetchingFailed, detail::BRGetChannelListErrorMessage},
      {ErrorCodeServiceLinkingFailed, detail::BRServiceLinkingFailedErrorMessage},
      {ErrorCodeServiceUnsupported, detail::BRChannelNotSupportedErrorMessage},
      {ErrorCodeServiceTemporarilyUnavailable, detail::BRChannelNotAvailableErrorMessage},
      {ErrorCodeServiceLoginFailed, detail::BRServiceLoginFailedErrorMessage},
      {ErrorCodeServiceProfileNotFound, detail::BRServiceProfileNotFoundErrorMessage},
      {ErrorCodeServiceProfilePinMismatch, detail::BRServiceProfilePinMismatchErrorMessage},
      {ErrorCodeServiceContentNotFound, detail::BRServiceContentNotFoundErrorMessage},
      {ErrorCodeInvalidViewContext, detail::BRInvalidViewContextErrorMessage},
      {ErrorCodeUserConsentRequired, detail::BRUserConsentRequiredErrorMessage},
  };
  return keys;
}

// A description counts as given only when it is a non-empty text.
bool hasDescription(const UserInfo& userInfo) {
  auto it = userInfo.find(LocalizedDescriptionKey);
  if (it == userInfo.end()) return false;
  const auto* text = std::any_cast<std::string>(&it->second);
  return text != nullptr && !text->empty();
}

}  // namespace

bool Errors::isError(const ErrorPtr& error) { return error && error->domain() == ErrorDomain; }

bool Errors::isError(const ErrorPtr& error, std::int64_t code) { return isError(error) && error->code() == code; }

std::optional<std::string> Errors::descriptionForCode(std::int64_t code, const UserInfo& given) {
  const UserInfo userInfo = Error::normalizeUserInfo(given);
  const auto& keys = keysByCode();
  auto it = keys.find(code);
  if (it == keys.end()) return detail::BundleResources::getLocalizedString(detail::BRUnknownErrorMessage);
  auto text = detail::BundleResources::getLocalizedString(it->second);
  if (text && code == ErrorCodeInvalidArgument) {
    std::string name = "<unknown>";
    if (auto param = userInfo.find(ErrorUserInfoParamNameKey); param != userInfo.end()) {
      if (const auto* given = std::any_cast<std::string>(&param->second)) name = *given;
    }
    text = detail::BundleResources::fillFormat(*text, name);
  }
  return text;
}

ErrorPtr Errors::createError(std::int64_t code, const UserInfo& given) {
  // Read the given entries as the error will keep them, so that a description or parameter
  // name given as a string literal counts as text.
  const UserInfo userInfo = Error::normalizeUserInfo(given);
  UserInfo merged;
  if (!hasDescription(userInfo)) {
    if (auto description = descriptionForCode(code, userInfo)) merged[LocalizedDescriptionKey] = *description;
  }
  // The given entries win, a given description included (even an empty one).
  for (const auto& [key, value] : userInfo) merged[key] = value;
  return Error::make(ErrorDomain, code, std::move(merged));
}

}  // namespace ztk
