#include "Common/BundleResources.h"

#include "Platform/Bundle/ResourceBundle.h"
#include "Platform/Bundle/ResourceSlot.h"

namespace ztk::detail {

using platform::ResourceBundle;
using platform::ResourceSlot;

std::optional<std::string> BundleResources::loadString(const std::string& name, const std::string& type) {
  const auto* bundle = ResourceBundle::sdk();
  return bundle ? bundle->loadText(name, type) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> BundleResources::loadData(const std::string& name, const std::string& type) {
  const auto* bundle = ResourceBundle::sdk();
  return bundle ? bundle->loadData(name, type) : std::nullopt;
}

std::shared_ptr<const platform::Image> BundleResources::loadImage(const std::string& fileName) {
  const auto* bundle = ResourceBundle::sdk();
  return bundle ? bundle->loadImage(fileName) : nullptr;
}

std::optional<std::string> BundleResources::getLocalizedString(const std::string& key) {
  const auto* bundle = ResourceBundle::sdk();
  if (!bundle) return std::nullopt;
  return bundle->localizedString(key);
}

std::string BundleResources::fillFormat(const std::string& format, const std::string& argument) {
  const auto at = format.find("{}");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + argument + format.substr(at + 2);
}

BundleResources::Color BundleResources::getSDKMainColor() { return {46 / 255.0, 125 / 255.0, 233 / 255.0, 1.0}; }

#define ZTK_BUNDLE_SCRIPT(accessor, name)                         \
  const std::optional<std::string>& BundleResources::accessor() { \
    static ResourceSlot<std::optional<std::string>> slot;         \
    return slot.get([] { return loadString(name, "js"); });       \
  }
#define ZTK_BUNDLE_IMAGE(accessor, fileName)                     \
  const BundleResources::ImagePtr& BundleResources::accessor() { \
    static ResourceSlot<ImagePtr> slot;                          \
    return slot.get([] { return loadImage(fileName); });         \
  }

ZTK_BUNDLE_SCRIPT(cookieWebViewFormFill, "CookieWebViewFormFill")
ZTK_BUNDLE_SCRIPT(cookieWebViewFormCollect, "CookieWebViewFormCollect")
ZTK_BUNDLE_SCRIPT(cookieWebViewLegacyLoading, "CookieWebView.LegacyLoading")
ZTK_BUNDLE_SCRIPT(cookieWebViewStroviaCloudJSForm, "CookieWebView.StroviaCloudJSForm")
ZTK_BUNDLE_SCRIPT(cookieWebViewStroviaCloudJSI, "CookieWebView.StroviaCloudJSI")
ZTK_BUNDLE_SCRIPT(cookieWebViewLocalSettingsHostJSI, "CookieWebView.LocalSettingsHostJSI")
ZTK_BUNDLE_SCRIPT(cookieWebViewUserConsentJSI, "CookieWebView.UserConsentJSI")

ZTK_BUNDLE_IMAGE(defaultMastheadMedium, "defaultMastheadMedium.jpg")
ZTK_BUNDLE_IMAGE(defaultMastheadSmall, "defaultMastheadSmall.jpg")
ZTK_BUNDLE_IMAGE(preparingAnimation1, "preparingAnimation1.png")
ZTK_BUNDLE_IMAGE(preparingAnimation2, "preparingAnimation2.png")
ZTK_BUNDLE_IMAGE(preparingAnimation3, "preparingAnimation3.png")
ZTK_BUNDLE_IMAGE(preparingAnimation4, "preparingAnimation4.png")
ZTK_BUNDLE_IMAGE(preparingAnimation5, "preparingAnimation5.png")
ZTK_BUNDLE_IMAGE(preparingAnimation6, "preparingAnimation6.png")
ZTK_BUNDLE_IMAGE(preparingAnimation7, "preparingAnimation7.png")
ZTK_BUNDLE_IMAGE(preparingAnimation8, "preparingAnimation8.png")
ZTK_BUNDLE_IMAGE(preparingAnimation9, "preparingAnimation9.png")
ZTK_BUNDLE_IMAGE(profileIcon, "profileIcon.png")
ZTK_BUNDLE_IMAGE(profileLock, "profileLock.png")
ZTK_BUNDLE_IMAGE(userConsentClose, "userConsentClose.png")
ZTK_BUNDLE_IMAGE(userConsentConnectBlack, "userConsentConnectBlack.png")
ZTK_BUNDLE_IMAGE(userConsentConnectWhite, "userConsentConnectWhite.png")
ZTK_BUNDLE_IMAGE(userConsentFingerprintBlack, "userConsentFingerprintBlack.png")
ZTK_BUNDLE_IMAGE(userConsentFingerprintWhite, "userConsentFingerprintWhite.png")
ZTK_BUNDLE_IMAGE(userConsentHeading, "userConsentHeading.png")

#undef ZTK_BUNDLE_SCRIPT
#undef ZTK_BUNDLE_IMAGE

}  // namespace ztk::detail
