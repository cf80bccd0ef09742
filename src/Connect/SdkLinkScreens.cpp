#include "Connect/SdkLinkScreens.h"

namespace ztk::detail {

LinkScreens::ViewControllerPtr SdkLinkScreens::makeSignInScreen(const TelemetrySpanPtr& parentSpan,
                                                                std::shared_ptr<Channel> channel, bool wasBroken,
                                                                TicketPtr ticket, SignInCompletion completion) {
  return WebViewController::create(parentSpan, std::move(channel), wasBroken, std::move(ticket), std::move(completion),
                                   signInServices_);
}

LinkScreens::ViewControllerPtr SdkLinkScreens::makeProfilesScreen(ProfilesArguments arguments,
                                                                  ProfilesCompletion completion) {
  return ProfilesViewController::create(
      arguments.parentSpan, std::move(arguments.channelID), std::move(arguments.channelName),
      std::move(arguments.channelCDSUrl), std::move(arguments.loginInfo), arguments.mode, arguments.telemetryLogLevel,
      arguments.localSettingsFlags, std::move(arguments.localSettingsScript), std::move(arguments.userAgent),
      std::move(arguments.ticket), std::move(completion), profilesServices_);
}

}  // namespace ztk::detail
