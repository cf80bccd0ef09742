#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CachedState.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelProfile.h"
#include "Platform/UI/ViewController.h"
#include "Services/CDS/ChannelProfileSelectionResult.h"
#include "Services/Rest/RestClient.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

class LocalSettingsControl;

// Profile selection after a sign-in: fetches the profiles of the signed-in account and
// decides whether one can be chosen without asking the user. The profiles come from the
// service's local-settings script when the flags in force hold "GetProfiles" (4) and a
// script host is given, from the content back-end otherwise; a relink's stored PIN is
// checked by the script when the flags hold "ValidateProfile" (8) and a host is given, by
// the content back-end otherwise.
//
// Who calls it: the profile-selection screen, once, when it starts; the facade only owns
// the instance (shared(), or one it makes over its own endpoint client).
//
// Modes (the profile screen's): 0 first link, 1 managing a linked service, 2 signing in
// again to a broken one.
// - Mode 0 chooses the only profile when it is neither PIN-protected nor a kids profile.
// - Mode 2 chooses the login info's preferred profile when it is still offered (matched by
//   ID, else by name; the last match wins), is no kids profile and, when PIN-protected,
//   its stored PIN is still accepted.
// - Mode 1 (and any other value) always offers the list.
//
// The login info is the caller's working copy and is changed in place: the choice
// (PreferredProfile, ProfileID, PIN), a new cached state (a script's answers bring it in
// script form: it is stored encrypted, version 1; also with a failed status), and after
// the public error -20004 ValidationSuccessful NO and RequiresValidation YES.
//
// Answers: the completion runs exactly once, on the main queue, never inside the call:
// - an error and no result: -20004 (the login was refused), any fetch error as received,
//   and -10000 after the alert for the internal profiles error -1000002;
// - no profiles at all (none or an empty list, no error, or a script status other than
//   success): an alert "NoProfilesErrorMessage"
//   on the given screen, then -10000 once the user taps OK;
// - otherwise a result: the chosen profile, or the full list in the order received.
// Alerts are presented, animated, on the given screen; the completion follows the user's
// tap. When the screen is gone or already presents another screen, no alert can be shown
// and the completion gets -10000 at once (it must never wait for an alert nobody sees).
//
// Secrets: the PIN and the credentials travel only in the encrypted request bodies and in
// the requests to the service's own script; nothing here logs them or puts them in
// telemetry.
//
// Main queue only; keeps no state between calls.
class ChannelService {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using ViewControllerPtr = std::shared_ptr<platform::ui::ViewController>;
  using ProfileList = std::vector<std::shared_ptr<ChannelProfile>>;
  using SelectionCompletion =
      std::function<void(std::shared_ptr<ChannelProfileSelectionResult> result, ErrorPtr error)>;

  static constexpr std::int64_t kModeLink = 0;
  static constexpr std::int64_t kModeManage = 1;
  static constexpr std::int64_t kModeRelink = 2;
  using ControlPtr = std::shared_ptr<LocalSettingsControl>;

  // Created once on first use, over the shared endpoint client; never destroyed.
  static ChannelService& shared();

  explicit ChannelService(RestClient& restClient);
  ChannelService(const ChannelService&) = delete;
  ChannelService& operator=(const ChannelService&) = delete;

  // `viewController` is the screen over which alerts go (held weakly while the call runs);
  // `channelLoginInfo` must not be null (else invalid-argument -10005).
  void getProfilesForSelection(const ViewControllerPtr& viewController, const TelemetrySpanPtr& parentSpan,
                               const std::string& channelID, const std::string& channelCDSUrl,
                               const std::shared_ptr<ChannelLoginInfo>& channelLoginInfo, std::int64_t mode,
                               const ControlPtr& localSettingsControl, std::int64_t localSettingsFlags,
                               TicketPtr cancellationTicket, SelectionCompletion completionHandler);

  // The first profile of `profiles` that matches `preferred` by non-empty ID or else by
  // non-empty name, both tested on each profile in turn; null when none does.
  static std::shared_ptr<ChannelProfile> firstMatchingProfile(const ProfileList& profiles,
                                                              const std::shared_ptr<const ChannelProfile>& preferred);
  // Whether `profile` matches `preferred` by non-empty ID or non-empty name.
  static bool matchesPreferredProfile(const ChannelProfile& profile, const ChannelProfile& preferred);
  // Writes the choice into the login info: PreferredProfile, ProfileID and PIN.
  static void setChosenProfile(ChannelLoginInfo& loginInfo, const std::shared_ptr<ChannelProfile>& profile,
                               std::optional<std::string> pin);
  // Stores a script's cached state in the login info, encrypted (version 1). Nothing
  // changes without a state, nor when it cannot be encrypted (logged).
  static void storeScriptCachedState(ChannelLoginInfo& loginInfo, const std::shared_ptr<CachedState>& cachedState);

 private:
  using Weak = std::weak_ptr<platform::ui::ViewController>;

  // What one call works with.
  struct Call {
    Weak viewController;
    TelemetrySpanPtr parentSpan;
    std::string channelID;
    std::string channelCDSUrl;
    std::shared_ptr<ChannelLoginInfo> loginInfo;
    std::int64_t mode = 0;
    ControlPtr control;
    std::int64_t flags = 0;
    TicketPtr ticket;
    SelectionCompletion completion;
  };
  using CallPtr = std::shared_ptr<Call>;

  void evaluateProfiles(const CallPtr& call, std::optional<ProfileList> profiles, ErrorPtr error);
  void reusePreferredProfile(const CallPtr& call, ProfileList profiles);
  // Tests the login info's stored PIN for the profile; `done` gets whether it was accepted.
  void testStoredPin(const CallPtr& call, const std::shared_ptr<ChannelProfile>& profile,
                     std::function<void(bool accepted)> done);
  // Shows the generic error alert with `message` on the screen, then completes with -10000.
  static void alertThenFail(const Weak& viewController, const std::string& message, SelectionCompletion completion);

  RestClient& restClient_;
};

}  // namespace ztk::detail
