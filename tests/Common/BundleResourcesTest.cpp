#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Common/BundleResources.h"

using namespace ztk::detail;

namespace {

TEST(BundleResources, EveryKeyHasItsExactTextAndAnEnglishString) {
  struct Case {
    const char* constant;
    const char* key;
  };
  const std::vector<Case> cases = {
      {BRUnknownErrorMessage, "UnknownErrorMessage"},
      {BRUpgradeRequiredErrorMessage, "UpgradeRequiredErrorMessage"},
      {BRScheduledMaintenanceErrorMessage, "ScheduledMaintenanceErrorMessage"},
      {BRNetworkErrorMessage, "NetworkErrorMessage"},
      {BROperationCanceledErrorMessage, "OperationCanceledErrorMessage"},
      {BRInvalidArgumentErrorMessageFormat, "InvalidArgumentErrorMessageFormat"},
      {BRGetChannelListErrorMessage, "GetChannelListErrorMessage"},
      {BRServiceLinkingFailedErrorMessage, "ServiceLinkingFailedErrorMessage"},
      {BRChannelNotSupportedErrorMessage, "ChannelNotSupportedErrorMessage"},
      {BRChannelNotAvailableErrorMessage, "ChannelNotAvailableErrorMessage"},
      {BRServiceLoginFailedErrorMessage, "LoginFailedErrorMessage"},
      {BRServiceProfileNotFoundErrorMessage, "ProfileNotFoundErrorMessage"},
      {BRServiceProfilePinMismatchErrorMessage, "ProfilePinMismatchErrorMessage"},
      {BRServiceContentNotFoundErrorMessage, "NoItemsFoundErrorMessage"},
      {BRInvalidViewContextErrorMessage, "InvalidViewContextErrorMessage"},
      {BRInvalidViewContextNoDisplayReason, "InvalidViewContextNoDisplayReason"},
      {BRInvalidViewContextNoWindowReason, "InvalidViewContextNoWindowReason"},
      {BRNotConfiguredReason, "NotConfiguredReason"},
      {BRUntrustedCertificateReason, "UntrustedCertificateReason"},
      {BRUserConsentRequiredErrorMessage, "UserConsentRequiredErrorMessage"},
      {BRSessionExpiredErrorMessage, "SessionExpiredErrorMessage"},
      {BRServiceProfilesErrorMessage, "ProfilesErrorMessage"},
      {BRJSExceptionErrorMessage, "JSExceptionErrorMessage"},
      {BRUpgradeRequiredErrorTitle, "UpgradeRequiredErrorTitle"},
      {BRScheduledMaintenanceErrorTitle, "ScheduledMaintenanceErrorTitle"},
      {BRGenericErrorTitle, "GenericErrorTitle"},
      {BROopsErrorMessage, "OopsErrorMessage"},
      {BROkAction, "OkAction"},
      {BRRetryAction, "RetryAction"},
      {BRCancelAction, "CancelAction"},
      {BRNoProfilesErrorMessage, "NoProfilesErrorMessage"},
      {BRGettingProfilesStatusMessage, "GettingProfilesStatusMessage"},
      {BRSelectedProfileStatusMessage, "SelectedProfileStatusMessage"},
      {BRContinueAction, "ContinueAction"},
      {BRContinueAnywayAction, "ContinueAnywayAction"},
      {BRPinPlaceholder, "PinPlaceholder"},
      {BRProfileSelectionTitle, "ProfileSelectionTitle"},
      {BRProfileSelectionPinProtectedErrorValidationFormat, "ProfileSelectionPinProtectedErrorValidationFormat"},
      {BRProfileSelectionPinProtectedEnterPinMessage, "ProfileSelectionPinProtectedEnterPinMessage"},
      {BRProfileSelectionNoSelectionTitle, "ProfileSelectionNoSelectionTitle"},
      {BRProfileSelectionNoSelectionMessage, "ProfileSelectionNoSelectionMessage"},
      {BRProfileSelectionKidsNotSupported, "ProfileSelectionKidsNotSupported"},
      {BRChannelLoginLoadingPreparing, "ChannelLoginLoadingPreparing"},
      {BRPrivacyPolicy, "PrivacyPolicy"},
      {BRPrivacyPolicyDisclaimer, "PrivacyPolicyDisclaimer"},
      {BRPrivacyPolicyUrl, "PrivacyPolicyUrl"},
      {BRPrivacyPolicyConsentTitleFormat, "PrivacyPolicyConsentTitleFormat"},
      {BRPrivacyPolicyConsentMessageFormat, "PrivacyPolicyConsentMessageFormat"},
      {BRPrivacyPolicyConsentTitleBoldPart, "PrivacyPolicyConsentTitleBoldPart"},
      {BRPrivacyPolicyConsentMessageConnectTitle, "PrivacyPolicyConsentMessageConnectTitle"},
      {BRPrivacyPolicyConsentMessageConnectMessage, "PrivacyPolicyConsentMessageConnectMessage"},
      {BRPrivacyPolicyConsentMessageFingerprintTitle, "PrivacyPolicyConsentMessageFingerprintTitle"},
      {BRPrivacyPolicyConsentMessageFingerprintMessage, "PrivacyPolicyConsentMessageFingerprintMessage"},
      {BRPrivacyPolicyConsentMessageByClickingOnContinueText, "PrivacyPolicyConsentMessageByClickingOnContinueText"},
      {BRPrivacyPolicyConsentMessageLinkText, "PrivacyPolicyConsentMessageLinkText"},
      {BRAcceptAction, "AcceptAction"},
      {BRViewAction, "ViewAction"},
  };
  EXPECT_EQ(cases.size(), 57u);
  std::set<std::string> distinct;
  for (const auto& [constant, key] : cases) {
    EXPECT_STREQ(constant, key);
    distinct.insert(key);
    const auto text = BundleResources::getLocalizedString(key);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(*text, key) << key << " has no text in the strings table";
    EXPECT_FALSE(text->empty()) << key;
  }
  EXPECT_EQ(distinct.size(), cases.size());
}

TEST(BundleResources, MissingKeysShowAsThemselvesAndIrregularKeysLookUpTheirOwnText) {
  EXPECT_EQ(BundleResources::getLocalizedString("NoSuchKey"), "NoSuchKey");
  EXPECT_EQ(BundleResources::getLocalizedString(BRServiceContentNotFoundErrorMessage),
            BundleResources::getLocalizedString("NoItemsFoundErrorMessage"));
  EXPECT_EQ(BundleResources::getLocalizedString("ServiceContentNotFoundErrorMessage"),
            "ServiceContentNotFoundErrorMessage");
}

TEST(BundleResources, LoadsTheSevenScriptsAndEveryImage) {
  using Script = const std::optional<std::string>& (*)();
  for (Script script :
       {static_cast<Script>(&BundleResources::cookieWebViewFormFill), &BundleResources::cookieWebViewFormCollect,
        &BundleResources::cookieWebViewLegacyLoading, &BundleResources::cookieWebViewStroviaCloudJSForm,
        &BundleResources::cookieWebViewStroviaCloudJSI, &BundleResources::cookieWebViewLocalSettingsHostJSI,
        &BundleResources::cookieWebViewUserConsentJSI}) {
    const auto& text = script();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(&text, &script());  // the same slot, not a second load
  }
  using Format = ztk::platform::Image::Format;
  struct ImageCase {
    const BundleResources::ImagePtr& (*accessor)();
    const char* name;
    Format format;
  };
  for (const auto& [accessor, name, format] : std::vector<ImageCase>{
           {&BundleResources::defaultMastheadMedium, "defaultMastheadMedium.jpg", Format::Jpeg},
           {&BundleResources::defaultMastheadSmall, "defaultMastheadSmall.jpg", Format::Jpeg},
           {&BundleResources::preparingAnimation1, "preparingAnimation1.png", Format::Png},
           {&BundleResources::preparingAnimation2, "preparingAnimation2.png", Format::Png},
           {&BundleResources::preparingAnimation3, "preparingAnimation3.png", Format::Png},
           {&BundleResources::preparingAnimation4, "preparingAnimation4.png", Format::Png},
           {&BundleResources::preparingAnimation5, "preparingAnimation5.png", Format::Png},
           {&BundleResources::preparingAnimation6, "preparingAnimation6.png", Format::Png},
           {&BundleResources::preparingAnimation7, "preparingAnimation7.png", Format::Png},
           {&BundleResources::preparingAnimation8, "preparingAnimation8.png", Format::Png},
           {&BundleResources::preparingAnimation9, "preparingAnimation9.png", Format::Png},
           {&BundleResources::profileIcon, "profileIcon.png", Format::Png},
           {&BundleResources::profileLock, "profileLock.png", Format::Png},
           {&BundleResources::userConsentClose, "userConsentClose.png", Format::Png},
           {&BundleResources::userConsentConnectBlack, "userConsentConnectBlack.png", Format::Png},
           {&BundleResources::userConsentConnectWhite, "userConsentConnectWhite.png", Format::Png},
           {&BundleResources::userConsentFingerprintBlack, "userConsentFingerprintBlack.png", Format::Png},
           {&BundleResources::userConsentFingerprintWhite, "userConsentFingerprintWhite.png", Format::Png},
           {&BundleResources::userConsentHeading, "userConsentHeading.png", Format::Png},
       }) {
    const auto& image = accessor();
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->name, name);
    EXPECT_EQ(image->format, format) << name;
    EXPECT_EQ(image, accessor());
  }
  EXPECT_EQ(BundleResources::loadImage("profileIcon"), nullptr);               // the extension is part of the name
  EXPECT_EQ(BundleResources::loadImage("CookieWebViewFormFill.js"), nullptr);  // not an image
}

TEST(BundleResources, FillsFormatsAndGivesTheMainColour) {
  EXPECT_EQ(BundleResources::fillFormat("Bad {} value", "{}%@"), "Bad {}%@ value");
  EXPECT_EQ(BundleResources::fillFormat("No slot", "x"), "No slot");
  const auto colour = BundleResources::getSDKMainColor();
  EXPECT_NEAR(colour.red, 0.1804, 1e-4);
  EXPECT_NEAR(colour.green, 0.4902, 1e-4);
  EXPECT_NEAR(colour.blue, 0.9137, 1e-4);
  EXPECT_EQ(colour.alpha, 1.0);
}

}  // namespace
