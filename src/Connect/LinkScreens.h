#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/Channel.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/CredentialsValidation.h"
#include "Platform/UI/ViewController.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// Makes the screens of the link and manage roads: the sign-in screen and the profile
// screen. The facade sets their presentation style and presents them itself; a screen
// dismisses itself and then calls its completion exactly once, on the main queue. A factory
// that answers null has no screen to offer: the road reports that nothing can be shown.
// Main queue only.
class LinkScreens {
 public:
  using ViewControllerPtr = std::shared_ptr<platform::ui::ViewController>;
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  // Removes the snapshot the sign-in screen laid over the window; may be empty.
  using RemoveSnapshot = std::function<void()>;
  // removeSnapshot, the validation (null when none took place), whether the user went
  // back, whether the screen closed after a validation, the service's local-settings
  // script and the user agent the screen used.
  using SignInCompletion = std::function<void(
      RemoveSnapshot removeSnapshot, std::shared_ptr<CredentialsValidation> result, bool canceled,
      bool closedAfterValidate, std::optional<std::string> localSettingsScript, std::optional<std::string> userAgent)>;
  // Whether a profile was chosen, whether the account still has credentials (false: the
  // login is to be dropped), the screen's login info, the error, and whether the user left
  // with the back action.
  using ProfilesCompletion =
      std::function<void(bool completed, bool hasCredentials, std::shared_ptr<ChannelLoginInfo> loginInfo,
                         ErrorPtr error, bool backPressed)>;

  // What the profile screen works with.
  struct ProfilesArguments {
    TelemetrySpanPtr parentSpan;
    std::string channelID;
    std::string channelName;
    std::string channelCDSUrl;
    // The freshly validated login when linking, a copy of the stored one when managing.
    std::shared_ptr<ChannelLoginInfo> loginInfo;
    // 0 linking, 1 managing, 2 linking again a service whose login was broken.
    std::int64_t mode = 0;
    std::int64_t telemetryLogLevel = 0;
    std::int64_t localSettingsFlags = 0;
    // What the sign-in screen returned; none when managing.
    std::optional<std::string> localSettingsScript;
    std::optional<std::string> userAgent;
    TicketPtr ticket;
  };

  virtual ~LinkScreens() = default;

  // The sign-in screen for the channel, under `parentSpan`.
  virtual ViewControllerPtr makeSignInScreen(const TelemetrySpanPtr& parentSpan, std::shared_ptr<Channel> channel,
                                             bool wasBroken, TicketPtr ticket, SignInCompletion completion) = 0;
  virtual ViewControllerPtr makeProfilesScreen(ProfilesArguments arguments, ProfilesCompletion completion) = 0;
};

}  // namespace ztk::detail
