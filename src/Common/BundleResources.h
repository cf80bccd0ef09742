#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle/Image.h"
#include "Platform/UI/View.h"

namespace ztk::detail {

// The keys of the SDK's strings table. Errors, the REST transport, the profile selection
// and the screens name their texts only through these constants.
inline constexpr const char* BRUnknownErrorMessage = "UnknownErrorMessage";
inline constexpr const char* BRUpgradeRequiredErrorMessage = "UpgradeRequiredErrorMessage";
inline constexpr const char* BRScheduledMaintenanceErrorMessage = "ScheduledMaintenanceErrorMessage";
inline constexpr const char* BRNetworkErrorMessage = "NetworkErrorMessage";
inline constexpr const char* BROperationCanceledErrorMessage = "OperationCanceledErrorMessage";
inline constexpr const char* BRInvalidArgumentErrorMessageFormat = "InvalidArgumentErrorMessageFormat";
inline constexpr const char* BRGetChannelListErrorMessage = "GetChannelListErrorMessage";
inline constexpr const char* BRServiceLinkingFailedErrorMessage = "ServiceLinkingFailedErrorMessage";
inline constexpr const char* BRChannelNotSupportedErrorMessage = "ChannelNotSupportedErrorMessage";
inline constexpr const char* BRChannelNotAvailableErrorMessage = "ChannelNotAvailableErrorMessage";
inline constexpr const char* BRServiceLoginFailedErrorMessage = "LoginFailedErrorMessage";
inline constexpr const char* BRServiceProfileNotFoundErrorMessage = "ProfileNotFoundErrorMessage";
inline constexpr const char* BRServiceProfilePinMismatchErrorMessage = "ProfilePinMismatchErrorMessage";
inline constexpr const char* BRServiceContentNotFoundErrorMessage = "NoItemsFoundErrorMessage";
inline constexpr const char* BRInvalidViewContextErrorMessage = "InvalidViewContextErrorMessage";
// The failure reasons of InvalidViewContextErrorMessage.
inline constexpr const char* BRInvalidViewContextNoDisplayReason = "InvalidViewContextNoDisplayReason";
inline constexpr const char* BRInvalidViewContextNoWindowReason = "InvalidViewContextNoWindowReason";
// The failure reasons of a back-end request that failed before configure(), and of a
// back-end certificate that no trusted CA signed while SSL_CERT_FILE is not set.
inline constexpr const char* BRNotConfiguredReason = "NotConfiguredReason";
inline constexpr const char* BRUntrustedCertificateReason = "UntrustedCertificateReason";
inline constexpr const char* BRUserConsentRequiredErrorMessage = "UserConsentRequiredErrorMessage";
inline constexpr const char* BRSessionExpiredErrorMessage = "SessionExpiredErrorMessage";
inline constexpr const char* BRServiceProfilesErrorMessage = "ProfilesErrorMessage";
inline constexpr const char* BRJSExceptionErrorMessage = "JSExceptionErrorMessage";
inline constexpr const char* BRUpgradeRequiredErrorTitle = "UpgradeRequiredErrorTitle";
inline constexpr const char* BRScheduledMaintenanceErrorTitle = "ScheduledMaintenanceErrorTitle";
inline constexpr const char* BRGenericErrorTitle = "GenericErrorTitle";
inline constexpr const char* BROopsErrorMessage = "OopsErrorMessage";
inline constexpr const char* BROkAction = "OkAction";
inline constexpr const char* BRRetryAction = "RetryAction";
inline constexpr const char* BRCancelAction = "CancelAction";
inline constexpr const char* BRNoProfilesErrorMessage = "NoProfilesErrorMessage";
inline constexpr const char* BRGettingProfilesStatusMessage = "GettingProfilesStatusMessage";
inline constexpr const char* BRSelectedProfileStatusMessage = "SelectedProfileStatusMessage";
inline constexpr const char* BRContinueAction = "ContinueAction";
inline constexpr const char* BRContinueAnywayAction = "ContinueAnywayAction";
inline constexpr const char* BRPinPlaceholder = "PinPlaceholder";
inline constexpr const char* BRProfileSelectionTitle = "ProfileSelectionTitle";
inline constexpr const char* BRProfileSelectionPinProtectedErrorValidationFormat =
    "ProfileSelectionPinProtectedErrorValidationFormat";
inline constexpr const char* BRProfileSelectionPinProtectedEnterPinMessage =
    "ProfileSelectionPinProtectedEnterPinMessage";
inline constexpr const char* BRProfileSelectionNoSelectionTitle = "ProfileSelectionNoSelectionTitle";
inline constexpr const char* BRProfileSelectionNoSelectionMessage = "ProfileSelectionNoSelectionMessage";
inline constexpr const char* BRProfileSelectionKidsNotSupported = "ProfileSelectionKidsNotSupported";
inline constexpr const char* BRChannelLoginLoadingPreparing = "ChannelLoginLoadingPreparing";
inline constexpr const char* BRPrivacyPolicy = "PrivacyPolicy";
inline constexpr const char* BRPrivacyPolicyDisclaimer = "PrivacyPolicyDisclaimer";
inline constexpr const char* BRPrivacyPolicyUrl = "PrivacyPolicyUrl";
inline constexpr const char* BRPrivacyPolicyConsentTitleFormat = "PrivacyPolicyConsentTitleFormat";
inline constexpr const char* BRPrivacyPolicyConsentMessageFormat = "PrivacyPolicyConsentMessageFormat";
inline constexpr const char* BRPrivacyPolicyConsentTitleBoldPart = "PrivacyPolicyConsentTitleBoldPart";
inline constexpr const char* BRPrivacyPolicyConsentMessageConnectTitle = "PrivacyPolicyConsentMessageConnectTitle";
inline constexpr const char* BRPrivacyPolicyConsentMessageConnectMessage = "PrivacyPolicyConsentMessageConnectMessage";
inline constexpr const char* BRPrivacyPolicyConsentMessageFingerprintTitle =
    "PrivacyPolicyConsentMessageFingerprintTitle";
inline constexpr const char* BRPrivacyPolicyConsentMessageFingerprintMessage =
    "PrivacyPolicyConsentMessageFingerprintMessage";
inline constexpr const char* BRPrivacyPolicyConsentMessageByClickingOnContinueText =
    "PrivacyPolicyConsentMessageByClickingOnContinueText";
inline constexpr const char* BRPrivacyPolicyConsentMessageLinkText = "PrivacyPolicyConsentMessageLinkText";
inline constexpr const char* BRAcceptAction = "AcceptAction";
inline constexpr const char* BRViewAction = "ViewAction";

// The one reader of the SDK's resource bundle (the Resources folder beside the library,
// never the host's files): the page scripts the web screens inject, the screens' images,
// the strings table and the SDK's main colour. Class methods only; every method may be
// called from any thread. The script and image accessors load their file once per process
// and keep the result, also a failed load (none), for the life of the process. A missing
// bundle, file or key is never an exception: it gives none, or the key for a text.
class BundleResources {
 public:
  // Components on a 0-1 scale: the UI port's colour.
  using Color = platform::ui::Color;

  BundleResources() = delete;

  static std::optional<std::string> loadString(const std::string& name, const std::string& type);
  static std::optional<std::vector<std::uint8_t>> loadData(const std::string& name, const std::string& type);
  // The image file of that name, extension included ("profileIcon.png").
  static std::shared_ptr<const platform::Image> loadImage(const std::string& fileName);
  // The table's text for the key; the key itself when the table lacks it; none when the
  // SDK bundle cannot be found.
  static std::optional<std::string> getLocalizedString(const std::string& key);
  // The same text, or the empty text when the SDK bundle cannot be found.
  static std::string localizedText(const std::string& key) { return getLocalizedString(key).value_or(""); }
  // A format text of the table with its one "{}" filled with the argument (the format
  // unchanged when it has no "{}"). The argument is inserted as it is, never read as a format.
  static std::string fillFormat(const std::string& format, const std::string& argument);
  static Color getSDKMainColor();

  static const std::optional<std::string>& cookieWebViewFormFill();
  static const std::optional<std::string>& cookieWebViewFormCollect();
  static const std::optional<std::string>& cookieWebViewLegacyLoading();
  static const std::optional<std::string>& cookieWebViewStroviaCloudJSForm();
  static const std::optional<std::string>& cookieWebViewStroviaCloudJSI();
  static const std::optional<std::string>& cookieWebViewLocalSettingsHostJSI();
  static const std::optional<std::string>& cookieWebViewUserConsentJSI();

  using ImagePtr = std::shared_ptr<const platform::Image>;
  static const ImagePtr& defaultMastheadMedium();
  static const ImagePtr& defaultMastheadSmall();
  static const ImagePtr& preparingAnimation1();
  static const ImagePtr& preparingAnimation2();
  static const ImagePtr& preparingAnimation3();
  static const ImagePtr& preparingAnimation4();
  static const ImagePtr& preparingAnimation5();
  static const ImagePtr& preparingAnimation6();
  static const ImagePtr& preparingAnimation7();
  static const ImagePtr& preparingAnimation8();
  static const ImagePtr& preparingAnimation9();
  static const ImagePtr& profileIcon();
  static const ImagePtr& profileLock();
  static const ImagePtr& userConsentClose();
  static const ImagePtr& userConsentConnectBlack();
  static const ImagePtr& userConsentConnectWhite();
  static const ImagePtr& userConsentFingerprintBlack();
  static const ImagePtr& userConsentFingerprintWhite();
  static const ImagePtr& userConsentHeading();
};

}  // namespace ztk::detail
