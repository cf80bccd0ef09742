#include "View/ProfilesViewController.h"

#include <algorithm>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Common/NSStringAdditions.h"
#include "Model/LocalSettingsFlagsEnum.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Services/CDS/ChannelService.h"
#include "Services/Rest/RestClient.h"
#include "Services/Settings/UserStoreService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/AlertView.h"
#include "View/ChannelProfileTableViewCell.h"
#include "View/ChannelProfilesLoading.h"
#include "View/LocalSettingsControl.h"
#include "View/PrivacyPolicyView.h"
#include "View/TicketWatch.h"

namespace ztk::detail {

using platform::ui::ActivityIndicator;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::Layout;
using platform::ui::ListView;
using platform::ui::View;

namespace {

constexpr std::int64_t kScriptProfileFlags = static_cast<std::int64_t>(LocalSettingsFlagsEnum::Value::GetProfiles) |
                                             static_cast<std::int64_t>(LocalSettingsFlagsEnum::Value::ValidateProfile);
constexpr std::int32_t kScriptCachedStateVersion = 1;
constexpr std::int64_t kSpanOk = 1;
constexpr std::int64_t kSpanError = 2;

const Color kBackground = Color::rgb255(30, 30, 30);
constexpr double kMastheadHeight = 80;
constexpr double kTitleHeight = 60;
constexpr double kRowHeight = 60;
constexpr double kContinueWidth = 250;
constexpr double kContinueHeight = 48;
constexpr double kContinueSpacing = 18;
constexpr double kProfilesIndicatorSize = 40;

// The masthead for fetched bytes, else the bundle's default for the idiom.
std::shared_ptr<const platform::Image> mastheadFor(const std::optional<RestClient::Bytes>& data, const ErrorPtr& error,
                                                   bool pad) {
  if (error) {
    ZTK_LOG_ERROR("masthead image request failed - {}", error->localizedDescription());
  } else if (!data || data->empty()) {
    ZTK_LOG_ERROR("masthead image is null or empty");
  } else if (auto image =
                 platform::ui::imageFromBytes(std::vector<std::uint8_t>(data->begin(), data->end()), "masthead")) {
    return image;
  } else {
    ZTK_LOG_ERROR("masthead image cannot be read");
  }
  return pad ? BundleResources::defaultMastheadMedium() : BundleResources::defaultMastheadSmall();
}

}  // namespace

ProfilesViewController::Services ProfilesViewController::Services::shared() {
  return {&TelemetryService::shared(), &RestClient::shared(),       &UserStoreService::shared(),
          &ChannelService::shared(),   platform::Device::current(), nullptr};
}

std::shared_ptr<ProfilesViewController> ProfilesViewController::create(
    const TelemetrySpanPtr& parentSpan, std::string channelID, std::string channelName, std::string channelCDSUrl,
    LoginInfoPtr channelLoginInfo, std::int64_t mode, std::int64_t telemetryLogLevel, std::int64_t localSettingsFlags,
    std::optional<std::string> localSettingsScript, std::optional<std::string> userAgent, TicketPtr cancellationTicket,
    SelectionCompleteHandler completionHandler, Services services) {
  return std::make_shared<ProfilesViewController>(
      Private{}, parentSpan, std::move(channelID), std::move(channelName), std::move(channelCDSUrl),
      std::move(channelLoginInfo), mode, telemetryLogLevel, localSettingsFlags, std::move(localSettingsScript),
      std::move(userAgent), std::move(cancellationTicket), std::move(completionHandler), std::move(services));
}

ProfilesViewController::ProfilesViewController(Private, const TelemetrySpanPtr& parentSpan, std::string channelID,
                                               std::string channelName, std::string channelCDSUrl,
                                               LoginInfoPtr channelLoginInfo, std::int64_t mode,
                                               std::int64_t telemetryLogLevel, std::int64_t localSettingsFlags,
                                               std::optional<std::string> localSettingsScript,
                                               std::optional<std::string> userAgent, TicketPtr cancellationTicket,
                                               SelectionCompleteHandler completionHandler, Services services)
    : channelID_(std::move(channelID)),
      channelName_(std::move(channelName)),
      channelCDSUrl_(std::move(channelCDSUrl)),
      channelLoginInfo_(std::move(channelLoginInfo)),
      mode_(mode),
      telemetryLogLevel_(telemetryLogLevel),
      localSettingsFlags_(localSettingsFlags),
      localSettingsScript_(std::move(localSettingsScript)),
      userAgent_(std::move(userAgent)),
      cancellationTicket_(std::move(cancellationTicket)),
      selectionCompleteHandler_(std::move(completionHandler)),
      services_(std::move(services)) {
  // The screen always works on, and hands back, a login record of the channel.
  if (!channelLoginInfo_) {
    channelLoginInfo_ = std::make_shared<ChannelLoginInfo>();
    channelLoginInfo_->ID = channelID_;
  }
  span_ = services_.telemetry->createSpan("profiles.fragment",
                                          Json{{"service.id", channelID_}, {"profiles.mode", mode_}}, parentSpan);
}

ProfilesViewController::~ProfilesViewController() {
  if (ticketWatch_) ticketWatch_->stop();
  if (span_) span_->end();
}

std::shared_ptr<ProfilesViewController> ProfilesViewController::self() {
  return std::static_pointer_cast<ProfilesViewController>(shared_from_this());
}

std::weak_ptr<ProfilesViewController> ProfilesViewController::weakSelf() { return self(); }

void ProfilesViewController::viewDidLoad() {
  buildViews();
  // From now on a cancelled ticket ends the screen, whatever it waits for (at once when it
  // already is cancelled).
  ticketWatch_ = TicketWatch::start(cancellationTicket_, [weak = weakSelf()] {
    auto screen = weak.lock();
    if (!screen) return;
    ZTK_LOG_INFO("Closing profiles view due to the call's cancellation");
    screen->close(false, screen->mode_ != kModeLink, Errors::createErrorOperationCanceled(), false);
  });
  startProfileSelection();
}

void ProfilesViewController::viewSafeAreaInsetsDidChange() {
  if (!textDisclaimer_) return;
  auto* shownIn = window();
  textDisclaimer_->updateBottomInset(shownIn ? std::optional<double>(shownIn->safeAreaInsets().bottom) : std::nullopt);
}

void ProfilesViewController::buildViews() {
  auto root = view();
  root->setBackgroundColor(Color{0, 0, 0, 1});
  auto column = std::make_shared<View>(View::Arrangement::VerticalStack);

  mastheadImageView_ = std::make_shared<ImageView>();
  mastheadImageView_->setIdentifier("profiles.masthead");
  mastheadImageView_->setContentMode(ImageView::ContentMode::AspectFill);
  mastheadImageView_->setLayout({.height = kMastheadHeight});
  requestMasthead();

  selectProfileLabel_ = std::make_shared<Label>();
  selectProfileLabel_->setIdentifier("profiles.title");
  selectProfileLabel_->setText(BundleResources::localizedText(BRProfileSelectionTitle));
  selectProfileLabel_->setTextColor({1, 1, 1, 1});
  selectProfileLabel_->setFont(18);
  selectProfileLabel_->setAlignment(platform::ui::TextAlignment::Center);
  selectProfileLabel_->setBackgroundColor(Color{0, 0, 0, 1});
  selectProfileLabel_->setLayout({.height = kTitleHeight});

  // The list area: the table over the band that holds Continue, covered by the loading
  // overlay until the profiles are known.
  auto body = std::make_shared<View>(View::Arrangement::Overlay);
  body->setLayout({.expand = true});
  auto listColumn = std::make_shared<View>(View::Arrangement::VerticalStack);

  tableView_ = std::make_shared<ListView>();
  tableView_->setIdentifier("profiles.table");
  tableView_->setRowHeight(kRowHeight);
  tableView_->setBackgroundColor(kBackground);
  tableView_->setCheckmarkColor(ChannelProfileTableViewCell::checkmarkColor());
  tableView_->setSelectedBackgroundColor(ChannelProfileTableViewCell::selectedBackgroundColor());
  tableView_->setLayout({.expand = true});
  auto weak = weakSelf();
  tableView_->willSelect = [weak](std::size_t row) -> std::optional<std::size_t> {
    auto screen = weak.lock();
    return screen ? screen->tableViewWillSelectRow(row) : std::nullopt;
  };
  tableView_->didSelect = [weak](std::size_t row) {
    if (auto screen = weak.lock()) screen->tableViewDidSelectRow(row);
  };

  continueButton_ = std::make_shared<Button>();
  continueButton_->setIdentifier("profiles.continue");
  continueButton_->setBackgroundColor(BundleResources::getSDKMainColor());
  continueButton_->setTitleColor(Color::rgb255(32, 32, 32));
  continueButton_->setCornerRadius(24);
  continueButton_->setFont(16, true);
  continueButton_->setTitle(BundleResources::localizedText(BRContinueAction));
  continueButton_->setLayout({.width = kContinueWidth,
                              .height = kContinueHeight,
                              .horizontal = Layout::Align::Center,
                              .margins = {.top = kContinueSpacing, .bottom = kContinueSpacing}});
  continueButton_->setAction([weak] {
    if (auto screen = weak.lock()) screen->continueButtonClicked();
  });

  // The band behind Continue is the list column's own grey.
  listColumn->setBackgroundColor(kBackground);
  listColumn->addSubview(tableView_);
  listColumn->addSubview(continueButton_);
  body->addSubview(listColumn);
  profilesLoading_ = std::make_shared<ChannelProfilesLoading>(*services_.restClient);
  body->addSubview(profilesLoading_);

  textDisclaimer_ = std::make_shared<PrivacyPolicyView>();
  textDisclaimer_->setIdentifier("profiles.disclaimer");

  column->addSubview(mastheadImageView_);
  column->addSubview(selectProfileLabel_);
  column->addSubview(body);
  column->addSubview(textDisclaimer_);
  root->addSubview(column);

  activityIndicator_ = std::make_shared<ActivityIndicator>();
  activityIndicator_->setIdentifier("profiles.activity");
  activityIndicator_->setColor(BundleResources::getSDKMainColor());
  activityIndicator_->setHidesWhenStopped(true);
  activityIndicator_->setLayout({.width = kProfilesIndicatorSize,
                                 .height = kProfilesIndicatorSize,
                                 .horizontal = Layout::Align::Center,
                                 .vertical = Layout::Align::Center});
  root->addSubview(activityIndicator_);
  viewSafeAreaInsetsDidChange();
}

void ProfilesViewController::requestMasthead() {
  const bool pad = services_.device && services_.device->userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad;
  auto done = [weak = weakSelf(), pad](std::optional<RestClient::Bytes> data, ErrorPtr error) {
    auto screen = weak.lock();
    if (screen) screen->mastheadImageView_->setImage(mastheadFor(data, error, pad));
  };
  if (pad) {
    services_.restClient->contentImageGetMediumUnbakedMastheadImage(channelCDSUrl_, channelID_, cancellationTicket_,
                                                                    std::move(done));
  } else {
    services_.restClient->contentImageGetSmallUnbakedMastheadImage(channelCDSUrl_, channelID_, cancellationTicket_,
                                                                   std::move(done));
  }
}

void ProfilesViewController::startProfileSelection() {
  const bool scriptMayWork = (localSettingsFlags_ & kScriptProfileFlags) != 0 &&
                             channelLoginInfo_->CachedStateVersion == kScriptCachedStateVersion;
  if (!scriptMayWork) {
    requestProfiles(std::nullopt, std::nullopt);
    return;
  }
  if (!isNullOrEmpty(localSettingsScript_)) {
    requestProfiles(localSettingsScript_, userAgent_);
    return;
  }
  // Managing a service: the script comes with the service's web-login configuration.
  services_.restClient->settingsGetChannelCredentialsWebViewConfig(
      span_, channelCDSUrl_, channelID_, cancellationTicket_,
      [screen = self()](std::shared_ptr<ChannelCredentialsWebViewConfig> config, ErrorPtr error) {
        if (!error && config) {
          screen->requestProfiles(config->LocalSettingsScript, config->UserAgent);
          return;
        }
        screen->showAlert(
            BundleResources::localizedText(BRGenericErrorTitle), BundleResources::localizedText(BROopsErrorMessage),
            BundleResources::localizedText(BROkAction), "", [screen, error](bool) {
              screen->close(false, screen->mode_ != kModeLink, error ? error : Errors::createErrorUnknown(), false);
            });
      });
}

void ProfilesViewController::requestProfiles(const std::optional<std::string>& script,
                                             const std::optional<std::string>& userAgent) {
  if (!isNullOrEmpty(script)) {
    localSettingsControl_ = services_.makeLocalSettingsControl ? services_.makeLocalSettingsControl()
                                                               : std::make_shared<LocalSettingsControl>();
    view()->addSubview(localSettingsControl_);
    localSettingsControl_->setupWebView(channelID_, telemetryLogLevel_, *script, userAgent);
    activeLocalSettingsFlags_ = localSettingsFlags_;
  }
  services_.channelService->getProfilesForSelection(
      self(), span_, channelID_, channelCDSUrl_, channelLoginInfo_, mode_, localSettingsControl_,
      activeLocalSettingsFlags_, cancellationTicket_,
      [screen = self()](std::shared_ptr<ChannelProfileSelectionResult> result, ErrorPtr error) {
        screen->handleSelection(result, error);
      });
}

void ProfilesViewController::handleSelection(const std::shared_ptr<ChannelProfileSelectionResult>& result,
                                             const ErrorPtr& error) {
  if (error) {
    ZTK_LOG_ERROR("Closing profiles view due to an error - {}", describe(error));
    const bool hasCredentials = mode_ != kModeLink || Errors::isError(error, ErrorCodeServiceLoginFailed);
    close(false, hasCredentials, error, false);
    return;
  }
  if (!result || !result->profiles || result->profiles->empty()) {
    // The channel service chose the profile and wrote it into the login info.
    profilesLoading_->updateForSelectedProfile(channelCDSUrl_, channelLoginInfo_->PreferredProfile, cancellationTicket_,
                                               [screen = self()] { screen->close(true, true, nullptr, false); });
    return;
  }
  profiles_ = *result->profiles;
  reloadData();
  if (auto initial = getDefaultProfile()) {
    selectedProfile_ = initial;
    const auto row =
        static_cast<std::size_t>(std::find(profiles_.begin(), profiles_.end(), initial) - profiles_.begin());
    tableView_->setAccessory(row, ListView::Accessory::Checkmark);
    tableView_->selectRow(row, true, true);
  }
  profilesLoading_->updateForSelection(nullptr);
}

void ProfilesViewController::reloadData() {
  rows_.clear();
  std::vector<std::shared_ptr<View>> rows;
  for (const auto& profile : profiles_) {
    auto row = std::make_shared<ChannelProfileTableViewCell>(*services_.restClient);
    row->updateWithProfile(profile, channelCDSUrl_, cancellationTicket_);
    rows_.push_back(row);
    rows.push_back(row);
  }
  tableView_->setRows(std::move(rows));
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    tableView_->setAccessory(
        i, profiles_[i] == selectedProfile_ ? ListView::Accessory::Checkmark : ListView::Accessory::None);
  }
}

void ProfilesViewController::close(bool success, bool hasCredentials, ErrorPtr error, bool profilesBackPressed) {
  if (closing_) return;
  closing_ = true;
  if (ticketWatch_) ticketWatch_->stop();
  auto finish = [screen = self(), success, hasCredentials, error = std::move(error), profilesBackPressed] {
    screen->span_->end(success ? kSpanOk : kSpanError);
    auto handler = std::move(screen->selectionCompleteHandler_);
    screen->selectionCompleteHandler_ = nullptr;
    if (handler) handler(success, hasCredentials, screen->channelLoginInfo_, error, profilesBackPressed);
  };
  // Dismissed through the screen it was presented on, so that an alert it may still show
  // goes with it.
  if (auto* presenting = presentingViewController()) {
    presenting->dismiss(false, std::move(finish));
  } else {
    platform::MainQueue::shared().post(std::move(finish));
  }
}

void ProfilesViewController::logEvent(const char* name) {
  services_.telemetry->logEvent(TelemetryEvent(name, std::nullopt), span_);
}

void ProfilesViewController::showAlert(const std::string& title, const std::string& message, const std::string& accept,
                                       const std::string& cancel, std::function<void(bool accepted)> completion) {
  AlertView::showAlert(self(), title, message, accept, Color::clear(), cancel, std::move(completion));
}

}  // namespace ztk::detail
