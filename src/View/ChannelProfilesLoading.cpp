#include "View/ChannelProfilesLoading.h"

#include <algorithm>

#include "Common/BundleResources.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Services/Rest/RestClient.h"
#include "View/ChannelProfileTableViewCell.h"

namespace ztk::detail {

using platform::ui::ActivityIndicator;
using platform::ui::Color;
using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::Layout;
using platform::ui::View;

namespace {

constexpr double kIndicatorSize = 40;  // the platform's large indicator
constexpr double kStatusAboveIndicator = 24;
constexpr double kProfileBelowIndicator = 12;
constexpr double kPictureSize = 48;
constexpr double kNameAfterPicture = 12;

std::shared_ptr<Label> whiteLabel(double size) {
  auto label = std::make_shared<Label>();
  label->setTextColor({1, 1, 1, 1});
  label->setFont(size);
  label->setAlignment(platform::ui::TextAlignment::Center);
  label->setNumberOfLines(0);
  return label;
}

}  // namespace

ChannelProfilesLoading::ChannelProfilesLoading(RestClient& restClient)
    : View(Arrangement::Overlay), restClient_(restClient), delay_(delayTime()) {
  setIdentifier("profilesLoading");
  setBackgroundColor(Color::rgb255(30, 30, 30));

  // Two halves of equal height keep the indicator in the middle: the status text sits at
  // the bottom of the upper half, the chosen profile at the top of the lower one.
  auto column = std::make_shared<View>(Arrangement::VerticalStack);
  auto upper = std::make_shared<View>(Arrangement::Overlay);
  upper->setLayout({.expand = true});
  auto lower = std::make_shared<View>(Arrangement::Overlay);
  lower->setLayout({.expand = true});

  activityIndicatorView_ = std::make_shared<ActivityIndicator>();
  activityIndicatorView_->setIdentifier("profilesLoading.activity");
  activityIndicatorView_->setColor(BundleResources::getSDKMainColor());
  activityIndicatorView_->setHidesWhenStopped(true);
  activityIndicatorView_->setLayout(
      {.width = kIndicatorSize, .height = kIndicatorSize, .horizontal = Layout::Align::Center});
  activityIndicatorView_->startAnimating();

  statusLabel_ = whiteLabel(16);
  statusLabel_->setIdentifier("profilesLoading.status");
  statusLabel_->setText(BundleResources::localizedText(BRGettingProfilesStatusMessage));
  statusLabel_->setLayout({.horizontal = Layout::Align::Center,
                           .vertical = Layout::Align::End,
                           .margins = {.bottom = kStatusAboveIndicator}});

  auto guide = std::make_shared<View>(Arrangement::HorizontalStack);
  // As high as the picture: a stack takes no height from what it holds.
  guide->setLayout({.height = kPictureSize,
                    .horizontal = Layout::Align::Center,
                    .vertical = Layout::Align::Start,
                    .margins = {.top = kProfileBelowIndicator}});
  profileImageView_ = std::make_shared<ImageView>();
  profileImageView_->setIdentifier("profilesLoading.picture");
  profileImageView_->setContentMode(ImageView::ContentMode::AspectFit);
  profileImageView_->setLayout({.width = kPictureSize, .height = kPictureSize});
  profileImageView_->setHidden(true);
  profileNameLabel_ = whiteLabel(16);
  profileNameLabel_->setIdentifier("profilesLoading.name");
  profileNameLabel_->setLayout({.vertical = Layout::Align::Center, .margins = {.left = kNameAfterPicture}});
  profileNameLabel_->setHidden(true);
  guide->addSubview(profileImageView_);
  guide->addSubview(profileNameLabel_);

  upper->addSubview(statusLabel_);
  lower->addSubview(guide);
  column->addSubview(upper);
  column->addSubview(activityIndicatorView_);
  column->addSubview(lower);
  addSubview(column);
}

ChannelProfilesLoading::TimePoint ChannelProfilesLoading::delayTime() {
  return platform::MainQueue::shared().clock()->now() + kMinimumShowTime;
}

std::shared_ptr<ChannelProfilesLoading> ChannelProfilesLoading::self() {
  return std::static_pointer_cast<ChannelProfilesLoading>(shared_from_this());
}

void ChannelProfilesLoading::delayForUpdate(TimePoint when, Completion block) {
  auto& main = platform::MainQueue::shared();
  const auto wait = std::max(when - main.clock()->now(), platform::Clock::duration::zero());
  main.postDelayed(
      [block = std::move(block)] {
        if (block) block();
      },
      std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
}

void ChannelProfilesLoading::updateForSelectedProfile(const std::string& channelCDSUrl,
                                                      const std::shared_ptr<const ChannelProfile>& profile,
                                                      std::shared_ptr<CancellationTicket> cancellationTicket,
                                                      Completion completion) {
  if (!profile) {
    if (completion) completion();
    return;
  }
  auto overlay = self();
  restClient_.imageGetSmallImage(
      channelCDSUrl, profile->ImageID, ChannelProfileTableViewCell::kSizingModeAuto, std::move(cancellationTicket),
      [overlay](std::optional<RestClient::Bytes> data, ErrorPtr error) {
        overlay->profileImageView_->setImage(ChannelProfileTableViewCell::pictureFor(data, error));
      });
  const std::string name = profile->Name.value_or("");
  delayForUpdate(delay_, [overlay, name, completion = std::move(completion)]() mutable {
    overlay->statusLabel_->setText(BundleResources::localizedText(BRSelectedProfileStatusMessage));
    overlay->profileNameLabel_->setText(name);
    overlay->profileImageView_->setHidden(false);
    overlay->profileNameLabel_->setHidden(false);
    overlay->delayForUpdate(delayTime(), std::move(completion));
  });
}

void ChannelProfilesLoading::updateForSelection(Completion completion) {
  delayForUpdate(delay_, [overlay = self(), completion = std::move(completion)] {
    overlay->setHidden(true);
    if (completion) completion();
  });
}

}  // namespace ztk::detail
