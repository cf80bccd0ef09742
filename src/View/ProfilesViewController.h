#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelProfile.h"
#include "Platform/Device/Device.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Services/CDS/ChannelProfileSelectionResult.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

class ChannelProfileTableViewCell;
class ChannelProfilesLoading;
class ChannelService;
class LocalSettingsControl;
class PrivacyPolicyView;
class RestClient;
class TelemetryService;
class TicketWatch;
class UserStoreService;

// The screen on which the user chooses the profile of a streaming-service account that the
// SDK will use. The facade makes it after a successful sign-in of a service with profiles
// (mode 0, or 2 when the link was broken) and when the host manages a linked service (mode
// 1), sets it over-full-screen and presents it without animation; the screen asks the
// channel service for the profiles (which may choose one by itself), lets the user choose
// (kids profiles refused, PIN-protected ones only with an accepted PIN), and closes itself.
//
// What the facade relies on:
// - The completion runs exactly once, on the main queue, after the screen has been
//   dismissed (or at once when it was never shown), with (success, hasCredentials,
//   loginInfo, error, profilesBackPressed):
//     a profile confirmed with Continue       YES  YES  the chosen profile, its ID and PIN  nil     NO
//     a profile the channel service chose     YES  YES  as the channel service left it      nil     NO
//     the channel service failed              NO   mode != 0, or the error is -20004    the error  NO
//     the web-login configuration is missing  NO   mode != 0   (after an alert)  its error or -10000 NO
//     the call's ticket was cancelled         NO   mode != 0   as it stands       -10004       NO
//     the user goes on without a profile      NO   NO   only the channel ID        -20004       YES
// - `loginInfo` is never null: it is the record the screen was given (changed in place: the
//   chosen PreferredProfile, ProfileID and PIN, and a new cached state), or a fresh record
//   holding only the channel identifier when the user went on without a profile (the
//   channel's remembered sign-in form fields are then forgotten as well). Whatever the
//   facade sets as the channel's login info from it, it stores in the user store too, so
//   that the channel cache and the store never disagree.
// - hasCredentials is NO exactly when the login is to be dropped.
//
// A PIN is a secret: it goes only into the validation requests (encrypted for the back-end,
// to the service's own script otherwise), never into a log line or telemetry.
//
// Threads: main queue only. Ownership: the presenting screen owns it while it is shown; the
// facade keeps no reference. Its views' actions hold it weakly; a request in flight holds
// it until it answers.
class ProfilesViewController final : public platform::ui::ViewController {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using LoginInfoPtr = std::shared_ptr<ChannelLoginInfo>;
  using ProfilePtr = std::shared_ptr<ChannelProfile>;
  using SelectionCompleteHandler = std::function<void(bool success, bool hasCredentials, LoginInfoPtr loginInfo,
                                                      ErrorPtr error, bool profilesBackPressed)>;

  static constexpr std::int64_t kModeLink = 0;
  static constexpr std::int64_t kModeManage = 1;
  static constexpr std::int64_t kModeRelink = 2;

  // The services the screen works with; tests hand in their own.
  struct Services {
    TelemetryService* telemetry = nullptr;
    RestClient* restClient = nullptr;
    UserStoreService* userStore = nullptr;
    ChannelService* channelService = nullptr;
    std::shared_ptr<platform::Device> device;  // phone or pad masthead
    // Makes the hidden script host when the service's script is used; empty: the shared
    // services' host.
    std::function<std::shared_ptr<LocalSettingsControl>()> makeLocalSettingsControl;
    static Services shared();
  };

  // Opens the span "profiles.fragment" ("service.id", "profiles.mode") below `parentSpan`.
  // The view is built, and the profiles requested, when the screen is first shown.
  static std::shared_ptr<ProfilesViewController> create(
      const TelemetrySpanPtr& parentSpan, std::string channelID, std::string channelName, std::string channelCDSUrl,
      LoginInfoPtr channelLoginInfo, std::int64_t mode, std::int64_t telemetryLogLevel, std::int64_t localSettingsFlags,
      std::optional<std::string> localSettingsScript, std::optional<std::string> userAgent,
      TicketPtr cancellationTicket, SelectionCompleteHandler completionHandler, Services services = Services::shared());
  ~ProfilesViewController() override;

  void viewDidLoad() override;
  void viewSafeAreaInsetsDidChange() override;

  // The user's actions (the views call them; public for tests).
  void continueButtonClicked();
  // Moves the check mark to the row and accepts it.
  std::optional<std::size_t> tableViewWillSelectRow(std::size_t row);
  // Activates the row's profile.
  void tableViewDidSelectRow(std::size_t row);

  // The initial choice when the list arrives: the preferred profile (by ID or name), else
  // the first default profile, else the first without PIN, else the first; null for none.
  ProfilePtr getDefaultProfile() const;
  // Makes the profile the active choice (written into the login info); `pin` is tried first
  // for a PIN-protected profile. The completion (may be empty) gets whether it became active.
  void setActiveProfile(const ProfilePtr& profile, std::optional<std::string> pin,
                        std::function<void(bool activated)> completionHandler);
  // Asks for a PIN unless one is given and validates it; a refusal may be retried.
  void collectAndValidatePin(const ProfilePtr& profile, std::optional<std::string> pin,
                             std::function<void(bool valid, std::optional<std::string> pin)> completionHandler);
  // Hands on the given PIN, or asks the user for one (none when the user cancels).
  void collectPin(std::optional<std::string> pin, const ProfilePtr& profile,
                  std::function<void(std::optional<std::string> pin)> completionHandler);

  // The only exit: dismisses the screen, ends the span and reports once.
  void close(bool success, bool hasCredentials, ErrorPtr error, bool profilesBackPressed);

  // State, for tests.
  const std::string& channelID() const { return channelID_; }
  std::int64_t mode() const { return mode_; }
  const LoginInfoPtr& channelLoginInfo() const { return channelLoginInfo_; }
  const std::vector<ProfilePtr>& profiles() const { return profiles_; }
  const ProfilePtr& selectedProfile() const { return selectedProfile_; }
  bool hasChanged() const { return hasChanged_; }
  bool isValidatingPin() const { return validatingPin_; }
  std::int64_t activeLocalSettingsFlags() const { return activeLocalSettingsFlags_; }
  const std::shared_ptr<LocalSettingsControl>& localSettingsControl() const { return localSettingsControl_; }
  const TelemetrySpanPtr& span() const { return span_; }
  const std::shared_ptr<platform::ui::ImageView>& mastheadImageView() const { return mastheadImageView_; }
  const std::shared_ptr<platform::ui::Label>& selectProfileLabel() const { return selectProfileLabel_; }
  const std::shared_ptr<platform::ui::ListView>& tableView() const { return tableView_; }
  const std::shared_ptr<platform::ui::Button>& continueButton() const { return continueButton_; }
  const std::shared_ptr<platform::ui::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }
  const std::shared_ptr<PrivacyPolicyView>& textDisclaimer() const { return textDisclaimer_; }
  const std::shared_ptr<ChannelProfilesLoading>& profilesLoading() const { return profilesLoading_; }
  const std::vector<std::shared_ptr<ChannelProfileTableViewCell>>& rows() const { return rows_; }

  struct Private {};
  ProfilesViewController(Private, const TelemetrySpanPtr& parentSpan, std::string channelID, std::string channelName,
                         std::string channelCDSUrl, LoginInfoPtr channelLoginInfo, std::int64_t mode,
                         std::int64_t telemetryLogLevel, std::int64_t localSettingsFlags,
                         std::optional<std::string> localSettingsScript, std::optional<std::string> userAgent,
                         TicketPtr cancellationTicket, SelectionCompleteHandler completionHandler, Services services);

 private:
  std::shared_ptr<ProfilesViewController> self();
  std::weak_ptr<ProfilesViewController> weakSelf();

  void buildViews();
  void requestMasthead();
  void startProfileSelection();
  void requestProfiles(const std::optional<std::string>& script, const std::optional<std::string>& userAgent);
  void handleSelection(const std::shared_ptr<ChannelProfileSelectionResult>& result, const ErrorPtr& error);
  void reloadData();
  void clearSelection();
  void validatePin(const ProfilePtr& profile, const std::string& pin,
                   std::function<void(bool valid, std::optional<std::string> message)> completion);
  void logEvent(const char* name);
  void showAlert(const std::string& title, const std::string& message, const std::string& accept,
                 const std::string& cancel, std::function<void(bool accepted)> completion);

  // Given at creation.
  std::string channelID_;
  std::string channelName_;
  std::string channelCDSUrl_;
  LoginInfoPtr channelLoginInfo_;
  std::int64_t mode_;
  std::int64_t telemetryLogLevel_;
  std::int64_t localSettingsFlags_;
  std::optional<std::string> localSettingsScript_;
  std::optional<std::string> userAgent_;
  TicketPtr cancellationTicket_;
  SelectionCompleteHandler selectionCompleteHandler_;
  Services services_;
  TelemetrySpanPtr span_;

  // The selection.
  std::shared_ptr<LocalSettingsControl> localSettingsControl_;
  std::int64_t activeLocalSettingsFlags_ = 0;
  std::vector<ProfilePtr> profiles_;
  ProfilePtr selectedProfile_;
  bool hasChanged_ = false;
  bool validatingPin_ = false;
  bool closing_ = false;
  std::shared_ptr<TicketWatch> ticketWatch_;  // from the first showing until the close

  // The views.
  std::shared_ptr<platform::ui::ImageView> mastheadImageView_;
  std::shared_ptr<platform::ui::Label> selectProfileLabel_;
  std::shared_ptr<platform::ui::ListView> tableView_;
  std::shared_ptr<platform::ui::Button> continueButton_;
  std::shared_ptr<platform::ui::ActivityIndicator> activityIndicator_;
  std::shared_ptr<PrivacyPolicyView> textDisclaimer_;
  std::shared_ptr<ChannelProfilesLoading> profilesLoading_;
  std::vector<std::shared_ptr<ChannelProfileTableViewCell>> rows_;
};

}  // namespace ztk::detail
