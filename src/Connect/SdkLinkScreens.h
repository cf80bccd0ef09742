#pragma once

#include "Connect/LinkScreens.h"
#include "View/ProfilesViewController.h"
#include "View/WebViewController.h"

namespace ztk::detail {

// The SDK's own screens for the link and manage roads: the web sign-in screen and the
// profile-selection screen over the given services (the process's shared ones unless a
// host of tests or the sample gives its own). Main queue only.
class SdkLinkScreens final : public LinkScreens {
 public:
  explicit SdkLinkScreens(
      WebViewController::Services signInServices = WebViewController::Services::shared(),
      ProfilesViewController::Services profilesServices = ProfilesViewController::Services::shared())
      : signInServices_(std::move(signInServices)), profilesServices_(std::move(profilesServices)) {}

  ViewControllerPtr makeSignInScreen(const TelemetrySpanPtr& parentSpan, std::shared_ptr<Channel> channel,
                                     bool wasBroken, TicketPtr ticket, SignInCompletion completion) override;
  ViewControllerPtr makeProfilesScreen(ProfilesArguments arguments, ProfilesCompletion completion) override;

 private:
  WebViewController::Services signInServices_;
  ProfilesViewController::Services profilesServices_;
};

}  // namespace ztk::detail
