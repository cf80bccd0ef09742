#include "Connect/SdkLinkScreens.h"

#include "Platform/Log/Log.h"

namespace ztk::detail {

LinkScreens::ViewControllerPtr SdkLinkScreens::makeSignInScreen(const TelemetrySpanPtr& parentSpan,
                                                                std::shared_ptr<Channel> channel, bool wasBroken,
                                                                TicketPtr ticket, SignInCompletion completion) {
  return WebViewController::create(parentSpan, std::move(channel), wasBroken, std::move(ticket), std::move(completion),
                                   signInServices_);
}

LinkScreens::ViewControllerPtr SdkLinkScreens::makeProfilesScreen(ProfilesArguments, ProfilesCompletion) {
  ZTK_LOG_ERROR("No profile screen to show");
  return nullptr;
}

}  // namespace ztk::detail
