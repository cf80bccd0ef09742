#include "Services/CDS/ChannelService.h"

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Common/WindowHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

namespace {

std::string describe(const ErrorPtr& error) { return error ? error->localizedDescription() : "(null)"; }

std::string text(const char* key) { return BundleResources::getLocalizedString(key).value_or(""); }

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

void ChannelService::getProfilesForSelection(const ViewControllerPtr& viewController,
                                             const TelemetrySpanPtr& parentSpan, const std::string& channelID,
                                             const std::string& channelCDSUrl,
                                             const std::shared_ptr<ChannelLoginInfo>& channelLoginInfo,
                                             std::int64_t mode, TicketPtr cancellationTicket,
                                             SelectionCompletion completionHandler) {
  if (!channelLoginInfo) {
    platform::MainQueue::shared().post([completionHandler] {
      if (completionHandler) completionHandler(nullptr, Errors::createErrorInvalidArgument("channelLoginInfo"));
    });
    return;
  }
  const Weak screen = viewController;
  auto credentials = ChannelLoginInfo::toCredentials(channelLoginInfo);
  restClient_.settingsGetProfiles(
      parentSpan, channelCDSUrl, channelID, credentials, cancellationTicket,
      [this, screen, parentSpan, channelID, channelCDSUrl, channelLoginInfo, mode, cancellationTicket,
       completionHandler](RestClient::List<ChannelProfile> profiles, ErrorPtr error) {
        evaluateProfiles(screen, parentSpan, channelID, channelCDSUrl, channelLoginInfo, mode, cancellationTicket,
                         std::move(profiles), std::move(error), completionHandler);
      });
}

void ChannelService::evaluateProfiles(const Weak& viewController, const TelemetrySpanPtr& parentSpan,
                                      const std::string& channelID, const std::string& channelCDSUrl,
                                      const std::shared_ptr<ChannelLoginInfo>& loginInfo, std::int64_t mode,
                                      TicketPtr ticket, std::optional<ProfileList> profiles, ErrorPtr error,
                                      SelectionCompletion completion) {
  if (error) {
    ZTK_LOG_ERROR("Profiles error - {}", describe(error));
    if (Errors::isError(error, ErrorCodeServiceLoginFailed)) {
      ZTK_LOG_INFO("Logging user out");
      loginInfo->ValidationSuccessful = false;
      loginInfo->RequiresValidation = true;
      if (completion) completion(nullptr, error);
    } else if (Errors::isInternalError(error, InternalErrorCodeChannelProfilesException)) {
      alertThenFail(viewController, error->localizedDescription(), std::move(completion));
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
    alertThenFail(viewController, text(BRNoProfilesErrorMessage), std::move(completion));
    return;
  }
  if (mode == kModeRelink) {
    reusePreferredProfile(parentSpan, channelID, channelCDSUrl, loginInfo, std::move(ticket), std::move(offered),
                          std::move(completion));
    return;
  }
  if (mode == kModeLink && offered.size() == 1 && !offered.front()->IsPinProtected && !offered.front()->IsKids) {
    ZTK_LOG_INFO("Auto-selected single non-PIN protected profile");
    setChosenProfile(*loginInfo, offered.front(), std::nullopt);
    if (completion) completion(ChannelProfileSelectionResult::autoSelected(offered.front()), nullptr);
    return;
  }
  ZTK_LOG_INFO("Returning profiles for user selection");
  if (completion) completion(ChannelProfileSelectionResult::forSelection(std::move(offered)), nullptr);
}

void ChannelService::reusePreferredProfile(const TelemetrySpanPtr& parentSpan, const std::string& channelID,
                                           const std::string& channelCDSUrl,
                                           const std::shared_ptr<ChannelLoginInfo>& loginInfo, TicketPtr ticket,
                                           ProfileList profiles, SelectionCompletion completion) {
  auto offerList = [](ProfileList list, const SelectionCompletion& done) {
    ZTK_LOG_INFO("Returning profiles for user selection");
    if (done) done(ChannelProfileSelectionResult::forSelection(std::move(list)), nullptr);
  };
  auto accept = [loginInfo](const std::shared_ptr<ChannelProfile>& match, std::optional<std::string> pin,
                            const SelectionCompletion& done) {
    ZTK_LOG_INFO("Auto-selected previously selected profile");
    setChosenProfile(*loginInfo, match, std::move(pin));
    if (done) done(ChannelProfileSelectionResult::autoSelected(match), nullptr);
  };

  const auto& preferred = loginInfo->PreferredProfile;
  if (!preferred) {
    offerList(std::move(profiles), completion);
    return;
  }
  // The last matching profile wins.
  std::shared_ptr<ChannelProfile> match;
  for (const auto& profile : profiles) {
    if (matchesPreferredProfile(*profile, *preferred)) match = profile;
  }
  if (!match || match->IsKids) {
    offerList(std::move(profiles), completion);
    return;
  }
  if (!match->IsPinProtected) {
    accept(match, std::nullopt, completion);
    return;
  }
  // The stored PIN is tested for the matched profile.
  auto credentials = ChannelLoginInfo::toCredentials(loginInfo);
  credentials->ProfileID = match->ID;
  restClient_.settingsValidateProfile(parentSpan, channelCDSUrl, channelID, credentials, std::move(ticket),
                                      [loginInfo, match, profiles = std::move(profiles), offerList, accept, completion](
                                          std::shared_ptr<CredentialsValidation> validation, ErrorPtr) mutable {
                                        if (validation && validation->CachedState) {
                                          loginInfo->CachedState = validation->CachedState;
                                          loginInfo->CachedStateVersion = validation->CachedStateVersion;
                                        }
                                        if (validation && validation->Success) {
                                          accept(match, loginInfo->PIN, completion);
                                        } else {
                                          offerList(std::move(profiles), completion);
                                        }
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
  auto alert = std::make_shared<platform::ui::AlertController>(text(BRGenericErrorTitle), message);
  alert->addAction({text(BROkAction), platform::ui::AlertController::ActionStyle::Default,
                    [fail](platform::ui::AlertController&) { fail(); }});
  WindowHelper::presentViewController(alert, screen, nullptr, true, nullptr);
}

}  // namespace ztk::detail
