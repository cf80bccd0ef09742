// The profile screen's choice: the initial choice, row taps, kids profiles, PIN entry and
// validation, Continue, and going on without a profile.
#include <algorithm>

#include "Common/BundleResources.h"
#include "Common/CredentialsExtensions.h"
#include "Common/Errors.h"
#include "Common/NSStringAdditions.h"
#include "Model/LocalSettingsFlagsEnum.h"
#include "Platform/Log/Log.h"
#include "Services/CDS/ChannelService.h"
#include "Services/Rest/RestClient.h"
#include "Services/Settings/UserStoreService.h"
#include "View/LocalSettingsControl.h"
#include "View/ProfilesViewController.h"

namespace ztk::detail {

using platform::ui::AlertController;
using platform::ui::Color;
using platform::ui::ListView;

namespace {

constexpr std::int64_t kValidateProfile = static_cast<std::int64_t>(LocalSettingsFlagsEnum::Value::ValidateProfile);
constexpr std::int64_t kScriptSuccess = 0;

}  // namespace

ProfilesViewController::ProfilePtr ProfilesViewController::getDefaultProfile() const {
  if (auto preferred = ChannelService::firstMatchingProfile(profiles_, channelLoginInfo_->PreferredProfile)) {
    return preferred;
  }
  for (const auto& profile : profiles_) {
    if (profile->IsDefault) return profile;
  }
  for (const auto& profile : profiles_) {
    if (!profile->IsPinProtected) return profile;
  }
  return profiles_.empty() ? nullptr : profiles_.front();
}

std::optional<std::size_t> ProfilesViewController::tableViewWillSelectRow(std::size_t row) {
  // While a PIN is asked for or checked, and once the screen closes, the choice stays.
  if (validatingPin_ || closing_ || row >= profiles_.size()) return std::nullopt;
  if (auto current = tableView_->selectedRow()) tableView_->setAccessory(*current, ListView::Accessory::None);
  tableView_->setAccessory(row, ListView::Accessory::Checkmark);
  return row;
}

void ProfilesViewController::tableViewDidSelectRow(std::size_t row) {
  if (row < profiles_.size()) setActiveProfile(profiles_[row], std::nullopt, nullptr);
}

void ProfilesViewController::clearSelection() {
  selectedProfile_ = nullptr;
  if (auto row = tableView_->selectedRow()) {
    tableView_->deselectRow(false);
    tableView_->setAccessory(*row, ListView::Accessory::None);
  }
}

void ProfilesViewController::setActiveProfile(const ProfilePtr& profile, std::optional<std::string> pin,
                                              std::function<void(bool activated)> completionHandler) {
  hasChanged_ = true;
  if (profile->IsKids) {
    logEvent("profiles.dialog.kids.show");
    showAlert("", BundleResources::localizedText(BRProfileSelectionKidsNotSupported),
              BundleResources::localizedText(BROkAction), "", [screen = self(), completionHandler](bool) {
                screen->logEvent("profiles.dialog.kids.action.ok");
                screen->clearSelection();
                if (completionHandler) completionHandler(false);
              });
    return;
  }
  if (profile->IsPinProtected) {
    validatingPin_ = true;
    activityIndicator_->startAnimating();
    collectAndValidatePin(profile, std::move(pin),
                          [screen = self(), profile, completionHandler](bool valid, std::optional<std::string> pin) {
                            if (valid) {
                              ChannelService::setChosenProfile(*screen->channelLoginInfo_, profile, std::move(pin));
                              screen->selectedProfile_ = profile;
                            } else {
                              screen->clearSelection();
                            }
                            screen->validatingPin_ = false;
                            screen->activityIndicator_->stopAnimating();
                            if (completionHandler) completionHandler(valid);
                          });
    return;
  }
  ChannelService::setChosenProfile(*channelLoginInfo_, profile, std::nullopt);
  selectedProfile_ = profile;
  if (completionHandler) completionHandler(true);
}

void ProfilesViewController::collectPin(std::optional<std::string> pin, const ProfilePtr& profile,
                                        std::function<void(std::optional<std::string> pin)> completionHandler) {
  if (pin) {
    completionHandler(std::move(pin));
    return;
  }
  if (presentedViewController() || isBeingDismissed() || closing_) {
    // Nobody can be asked: as if the user cancelled.
    completionHandler(std::nullopt);
    return;
  }
  logEvent("profiles.dialog.pin.show");
  auto prompt = std::make_shared<AlertController>(
      profile->Name.value_or(""), BundleResources::localizedText(BRProfileSelectionPinProtectedEnterPinMessage));
  prompt->addTextField({.placeholder = BundleResources::localizedText(BRPinPlaceholder),
                        .secure = true,
                        .numeric = true,
                        .clearButton = true,
                        .textColor = Color::rgb255(128, 128, 128)});
  auto weak = weakSelf();
  prompt->addAction({BundleResources::localizedText(BROkAction), AlertController::ActionStyle::Default,
                     [weak, completionHandler](AlertController& alert) {
                       if (auto screen = weak.lock()) screen->logEvent("profiles.dialog.pin.action.ok");
                       completionHandler(alert.textFields().empty() ? std::string() : alert.textFields()[0].text);
                     }});
  prompt->addAction({BundleResources::localizedText(BRCancelAction), AlertController::ActionStyle::Cancel,
                     [weak, completionHandler](AlertController&) {
                       if (auto screen = weak.lock()) screen->logEvent("profiles.dialog.pin.action.cancel");
                       completionHandler(std::nullopt);
                     }});
  present(prompt, false, nullptr);
}

void ProfilesViewController::collectAndValidatePin(
    const ProfilePtr& profile, std::optional<std::string> pin,
    std::function<void(bool valid, std::optional<std::string> pin)> completionHandler) {
  collectPin(std::move(pin), profile,
             [screen = self(), profile, completionHandler](std::optional<std::string> collected) {
               if (!collected) {
                 completionHandler(false, std::nullopt);
                 return;
               }
               screen->validatePin(
                   profile, *collected,
                   [screen, profile, completionHandler, collected](bool valid, std::optional<std::string> message) {
                     if (valid) {
                       completionHandler(true, collected);
                       return;
                     }
                     const std::string refusal =
                         !isNullOrEmpty(message)
                             ? *message
                             : BundleResources::fillFormat(
                                   BundleResources::localizedText(BRProfileSelectionPinProtectedErrorValidationFormat),
                                   screen->channelName_);
                     screen->showAlert(BundleResources::localizedText(BRGenericErrorTitle), refusal,
                                       BundleResources::localizedText(BRRetryAction),
                                       BundleResources::localizedText(BRCancelAction),
                                       [screen, profile, completionHandler](bool retry) {
                                         if (retry) {
                                           screen->collectAndValidatePin(profile, std::nullopt, completionHandler);
                                         } else {
                                           completionHandler(false, std::nullopt);
                                         }
                                       });
                   });
             });
}

void ProfilesViewController::validatePin(
    const ProfilePtr& profile, const std::string& pin,
    std::function<void(bool valid, std::optional<std::string> message)> completion) {
  auto credentials = ChannelLoginInfo::toCredentials(channelLoginInfo_);
  credentials->ProfileID = profile->ID;
  credentials->PIN = pin;
  // The cached state of an answer is kept whether or not the PIN is accepted.
  if ((activeLocalSettingsFlags_ & kValidateProfile) && localSettingsControl_) {
    ValidateProfileRequest request;
    request.Credentials = toLSICredentials(*credentials);
    localSettingsControl_->validateProfile(
        std::move(request), span_,
        [screen = self(), completion](std::shared_ptr<ValidateProfileResponse> response, ErrorPtr error) {
          if (response) ChannelService::storeScriptCachedState(*screen->channelLoginInfo_, response->CachedState);
          completion(!error && response && response->Status == kScriptSuccess,
                     response ? response->Message : std::nullopt);
        });
    return;
  }
  services_.restClient->settingsValidateProfile(
      span_, channelCDSUrl_, channelID_, credentials, cancellationTicket_,
      [screen = self(), completion](std::shared_ptr<CredentialsValidation> validation, ErrorPtr) {
        if (validation && validation->CachedState) {
          screen->channelLoginInfo_->CachedState = validation->CachedState;
          screen->channelLoginInfo_->CachedStateVersion = validation->CachedStateVersion;
        }
        completion(validation && validation->Success, validation ? validation->Message : std::nullopt);
      });
}

void ProfilesViewController::continueButtonClicked() {
  logEvent("profiles.action.continue");
  // A choice still being checked is not confirmed yet.
  if (validatingPin_ || closing_) return;
  if (selectedProfile_ && hasChanged_) {
    ZTK_LOG_INFO("Closing profiles view due to the user's selection of a profile");
    close(true, true, nullptr, false);
    return;
  }
  if (selectedProfile_) {
    setActiveProfile(selectedProfile_, channelLoginInfo_->PIN, [screen = self()](bool activated) {
      if (!activated) return;
      ZTK_LOG_INFO("Closing profiles view due to the user's selection of a profile");
      screen->close(true, true, nullptr, false);
    });
    return;
  }
  activityIndicator_->startAnimating();
  logEvent("profiles.dialog.none.show");
  showAlert(BundleResources::localizedText(BRProfileSelectionNoSelectionTitle),
            BundleResources::localizedText(BRProfileSelectionNoSelectionMessage),
            BundleResources::localizedText(BRContinueAnywayAction), BundleResources::localizedText(BRCancelAction),
            [screen = self()](bool accepted) {
              screen->activityIndicator_->stopAnimating();
              if (!accepted) {
                screen->logEvent("profiles.dialog.none.action.cancel");
                return;
              }
              screen->logEvent("profiles.dialog.none.action.continue_anyway");
              auto empty = std::make_shared<ChannelLoginInfo>();
              empty->ID = screen->channelID_;
              screen->channelLoginInfo_ = empty;
              screen->services_.userStore->setChannelWebViewInputFieldsInfo(screen->channelID_, nullptr);
              ZTK_LOG_INFO(
                  "Closing profiles view due to the user continuing anyway without selection of a profile. Logging "
                  "the user out.");
              screen->close(false, false, Errors::createErrorServiceLoginFailed(), true);
            });
}

}  // namespace ztk::detail
