#include "Services/CDS/ChannelService.h"

#include <exception>

#include "Common/BundleResources.h"
#include "Common/CredentialsExtensions.h"
#include "Common/Errors.h"
#include "Common/WindowHelper.h"
#include "Model/LocalSettingsFlagsEnum.h"
#include "Model/ProviderCredentialsCachedState.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "View/LocalSettingsControl.h"

namespace ztk::detail {

namespace {

constexpr std::int64_t kGetProfiles = static_cast<std::int64_t>(LocalSettingsFlagsEnum::Value::GetProfiles);
constexpr std::int64_t kValidateProfile = static_cast<std::int64_t>(LocalSettingsFlagsEnum::Value::ValidateProfile);
constexpr std::int64_t kScriptSuccess = 0;
constexpr std::int32_t kCachedStateVersion = 1;

bool nonEmpty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

ChannelService& ChannelService::shared() {
  static auto* instance = new ChannelService(RestClient::shared());
  return *instance;
}

ChannelService::ChannelService(RestClient& restClient) : restClient_(restClient) {}

bool ChannelService::matchesPreferredProfile(const ChannelProfile& profile, const ChannelProfile& preferred) {
  if (nonEmpty(profile.ID) && profile.ID == preferred.ID) return true;
  return nonEmpty(profile.Name) && profile.Name == preferred.Name;
}

std::shared_ptr<ChannelProfile> ChannelService::firstMatchingProfile(
    const ProfileList& profiles, const std::shared_ptr<const ChannelProfile>& preferred) {
  if (!preferred) return nullptr;
  for (const auto& profile : profiles) {
    if (profile && matchesPreferredProfile(*profile, *preferred)) return profile;
  }
  return nullptr;
}

void ChannelService::setChosenProfile(ChannelLoginInfo& loginInfo, const std::shared_ptr<ChannelProfile>& profile,
                                      std::optional<std::string> pin) {
  loginInfo.PreferredProfile = profile;
  loginInfo.ProfileID = profile ? profile->ID : std::nullopt;
  loginInfo.PIN = std::move(pin);
}

void ChannelService::storeScriptCachedState(ChannelLoginInfo& loginInfo,
                                            const std::shared_ptr<CachedState>& cachedState) {
  if (!cachedState) return;
  try {
    if (auto encrypted = CachedStateCryptor::encrypt(kCachedStateVersion, cachedState)) {
      loginInfo.CachedState = std::move(encrypted);
      loginInfo.CachedStateVersion = kCachedStateVersion;
      return;
    }
    ZTK_LOG_ERROR("The script's cached state cannot be stored");
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("The script's cached state cannot be stored - {}", e.what());
  }
}

void ChannelService::getProfilesForSelection(const ViewControllerPtr& viewController,
                                             const TelemetrySpanPtr& parentSpan, const std::string& channelID,
                                             const std::string& channelCDSUrl,
                                             const std::shared_ptr<ChannelLoginInfo>& channelLoginInfo,
                                             std::int64_t mode, const ControlPtr& localSettingsControl,
                                             std::int64_t localSettingsFlags, TicketPtr cancellationTicket,
                                             SelectionCompletion completionHandler) {
  if (!channelLoginInfo) {
    platform::MainQueue::shared().post([completionHandler] {
      if (completionHandler) completionHandler(nullptr, Errors::createErrorInvalidArgument("channelLoginInfo"));
    });
    return;
  }
  auto call = std::make_shared<Call>(Call{viewController, parentSpan, channelID, channelCDSUrl, channelLoginInfo, mode,
                                          localSettingsControl, localSettingsFlags, std::move(cancellationTicket),
                                          std::move(completionHandler)});
  auto credentials = ChannelLoginInfo::toCredentials(channelLoginInfo);
  if ((localSettingsFlags & kGetProfiles) && localSettingsControl) {
    GetProfilesRequest request;
    request.Credentials = toLSICredentials(*credentials);
    localSettingsControl->getProfiles(std::move(request), parentSpan,
                                      [this, call](std::shared_ptr<GetProfilesResponse> response, ErrorPtr error) {
                                        std::optional<ProfileList> profiles;
                                        if (response) {
                                          storeScriptCachedState(*call->loginInfo, response->CachedState);
                                          if (response->Status == kScriptSuccess && response->Profiles) {
                                            profiles.emplace();
                                            for (const auto& profile : *response->Profiles) {
                                              if (profile) profiles->push_back(profile->toChannelProfile());
                                            }
                                          }
                                        }
                                        evaluateProfiles(call, std::move(profiles), std::move(error));
                                      });
    return;
  }
  restClient_.settingsGetProfiles(parentSpan, channelCDSUrl, channelID, credentials, call->ticket,
                                  [this, call](RestClient::List<ChannelProfile> profiles, ErrorPtr error) {
                                    evaluateProfiles(call, std::move(profiles), std::move(error));
                                  });
}

void ChannelService::evaluateProfiles(const CallPtr& call, std::optional<ProfileList> profiles, ErrorPtr error) {
  auto& completion = call->completion;
  if (error) {
    ZTK_LOG_FAILURE(error, "Profiles error - {}", describe(error));
    if (Errors::isError(error, ErrorCodeServiceLoginFailed)) {
      ZTK_LOG_INFO("Logging user out");
      call->loginInfo->ValidationSuccessful = false;
      call->loginInfo->RequiresValidation = true;
      if (completion) completion(nullptr, error);
    } else if (Errors::isInternalError(error, InternalErrorCodeChannelProfilesException)) {
      alertThenFail(call->viewController, error->localizedDescription(), std::move(completion));
    } else if (completion) {
      completion(nullptr, error);
    }
    return;
  }
  // Entries the answer did not hold as records are not offered.
  ProfileList offered;
  if (profiles) {
    for (auto& profile : *profiles) {
      if (profile) offered.push_back(std::move(profile));
    }
  }
  if (offered.empty()) {
    ZTK_LOG_ERROR("Failed finding profiles");
    alertThenFail(call->viewController, BundleResources::localizedText(BRNoProfilesErrorMessage),
                  std::move(completion));
    return;
  }
  if (call->mode == kModeRelink) {
    reusePreferredProfile(call, std::move(offered));
    return;
  }
  const auto& only = offered.front();
  if (call->mode == kModeLink && offered.size() == 1 && !only->IsPinProtected && !only->IsKids) {
    ZTK_LOG_INFO("Auto-selected single non-PIN protected profile");
    setChosenProfile(*call->loginInfo, only, std::nullopt);
    if (completion) completion(ChannelProfileSelectionResult::autoSelected(only), nullptr);
    return;
  }
  ZTK_LOG_INFO("Returning profiles for user selection");
  if (completion) completion(ChannelProfileSelectionResult::forSelection(std::move(offered)), nullptr);
}

void ChannelService::reusePreferredProfile(const CallPtr& call, ProfileList profiles) {
  auto offerList = [call](ProfileList list) {
    ZTK_LOG_INFO("Returning profiles for user selection");
    if (call->completion) call->completion(ChannelProfileSelectionResult::forSelection(std::move(list)), nullptr);
  };
  auto accept = [call](const std::shared_ptr<ChannelProfile>& match, std::optional<std::string> pin) {
    ZTK_LOG_INFO("Auto-selected previously selected profile");
    setChosenProfile(*call->loginInfo, match, std::move(pin));
    if (call->completion) call->completion(ChannelProfileSelectionResult::autoSelected(match), nullptr);
  };

  const auto& preferred = call->loginInfo->PreferredProfile;
  if (!preferred) {
    offerList(std::move(profiles));
    return;
  }
  // The last matching profile wins.
  std::shared_ptr<ChannelProfile> match;
  for (const auto& profile : profiles) {
    if (matchesPreferredProfile(*profile, *preferred)) match = profile;
  }
  if (!match || match->IsKids) {
    offerList(std::move(profiles));
    return;
  }
  if (!match->IsPinProtected) {
    accept(match, std::nullopt);
    return;
  }
  testStoredPin(call, match, [call, match, profiles = std::move(profiles), offerList, accept](bool accepted) mutable {
    if (accepted) {
      accept(match, call->loginInfo->PIN);
    } else {
      offerList(std::move(profiles));
    }
  });
}

void ChannelService::testStoredPin(const CallPtr& call, const std::shared_ptr<ChannelProfile>& profile,
                                   std::function<void(bool accepted)> done) {
  auto credentials = ChannelLoginInfo::toCredentials(call->loginInfo);
  credentials->ProfileID = profile->ID;
  if ((call->flags & kValidateProfile) && call->control) {
    ValidateProfileRequest request;
    request.Credentials = toLSICredentials(*credentials);
    call->control->validateProfile(std::move(request), call->parentSpan,
                                   [call, done](std::shared_ptr<ValidateProfileResponse> response, ErrorPtr) {
                                     if (response) storeScriptCachedState(*call->loginInfo, response->CachedState);
                                     done(response && response->Status == kScriptSuccess);
                                   });
    return;
  }
  restClient_.settingsValidateProfile(call->parentSpan, call->channelCDSUrl, call->channelID, credentials, call->ticket,
                                      [call, done](std::shared_ptr<CredentialsValidation> validation, ErrorPtr) {
                                        if (validation && validation->CachedState) {
                                          call->loginInfo->CachedState = validation->CachedState;
                                          call->loginInfo->CachedStateVersion = validation->CachedStateVersion;
                                        }
                                        done(validation && validation->Success);
                                      });
}

void ChannelService::alertThenFail(const Weak& viewController, const std::string& message,
                                   SelectionCompletion completion) {
  auto fail = [completion] {
    if (completion) completion(nullptr, Errors::createErrorUnknown());
  };
  auto screen = viewController.lock();
  if (!screen || screen->presentedViewController() || screen->isBeingDismissed()) {
    ZTK_LOG_ERROR("No screen to show the profiles alert on");
    fail();
    return;
  }
  auto alert =
      std::make_shared<platform::ui::AlertController>(BundleResources::localizedText(BRGenericErrorTitle), message);
  alert->addAction({BundleResources::localizedText(BROkAction), platform::ui::AlertController::ActionStyle::Default,
                    [fail](platform::ui::AlertController&) { fail(); }});
  WindowHelper::presentViewController(alert, screen, nullptr, true, nullptr);
}

}  // namespace ztk::detail
