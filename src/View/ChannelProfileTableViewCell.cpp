#include "View/ChannelProfileTableViewCell.h"

#include "Common/BundleResources.h"
#include "Platform/Log/Log.h"
#include "Services/Rest/RestClient.h"

namespace ztk::detail {

using platform::ui::Color;
using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::Layout;
using platform::ui::View;

namespace {

const Color kSeparator = Color::rgb255(116, 116, 116);

}  // namespace

ChannelProfileTableViewCell::ChannelProfileTableViewCell(RestClient& restClient)
    : View(Arrangement::Overlay), restClient_(restClient) {
  setIdentifier(kReuseIdentifier);
  // The row shows the list's grey (30, 30, 30), and its white veil when selected.

  auto content = std::make_shared<View>(Arrangement::HorizontalStack);
  profileImageView_ = std::make_shared<ImageView>();
  profileImageView_->setContentMode(ImageView::ContentMode::AspectFit);
  // Three points below the row's centre line.
  profileImageView_->setLayout({.width = kPictureSize,
                                .height = kPictureSize,
                                .vertical = Layout::Align::Center,
                                .margins = {.top = 6, .left = kPictureLeft}});
  profileLockImageView_ = std::make_shared<ImageView>();
  profileLockImageView_->setContentMode(ImageView::ContentMode::AspectFit);
  profileLockImageView_->setImage(BundleResources::profileLock());
  profileLockImageView_->setLayout(
      {.width = kLockSize, .height = kLockSize, .vertical = Layout::Align::Center, .margins = {.left = kLockLeft}});
  profileName_ = std::make_shared<Label>();
  profileName_->setTextColor({1, 1, 1, 1});
  profileName_->setLayout({.expand = true, .vertical = Layout::Align::Center, .margins = {.left = kNameAfterLock}});
  content->addSubview(profileImageView_);
  content->addSubview(profileLockImageView_);
  content->addSubview(profileName_);
  // The name ends before the check mark's column; the separator runs on to the row's edge.
  content->setLayout({.margins = {.right = platform::ui::ListView::kAccessoryWidth}});
  addSubview(content);

  horizontalLineView_ = std::make_shared<View>();
  horizontalLineView_->setBackgroundColor(kSeparator);
  horizontalLineView_->setLayout({.height = 1,
                                  .vertical = Layout::Align::End,
                                  .margins = {.left = kPictureLeft + kPictureSize + kLockLeft, .bottom = 1}});
  addSubview(horizontalLineView_);
}

double ChannelProfileTableViewCell::nameOffsetFromPicture() const {
  const double name = profileName_->layout().margins.left;
  return profileLockImageView_->isHidden() ? name : kLockLeft + kLockSize + name;
}

void ChannelProfileTableViewCell::updateWithProfile(const std::shared_ptr<const ChannelProfile>& profile,
                                                    const std::string& channelCDSUrl,
                                                    std::shared_ptr<CancellationTicket> cancellationTicket) {
  isPinProtected_ = profile && profile->IsPinProtected;
  profileName_->setText(profile ? profile->Name.value_or("") : "");
  profileLockImageView_->setHidden(!isPinProtected_);
  // The name follows the lock, or the picture when there is no lock.
  auto layout = profileName_->layout();
  layout.margins.left = isPinProtected_ ? kNameAfterLock : kNameAfterPicture;
  profileName_->setLayout(layout);

  const std::uint64_t generation = ++generation_;
  std::weak_ptr<ChannelProfileTableViewCell> weak =
      std::static_pointer_cast<ChannelProfileTableViewCell>(shared_from_this());
  restClient_.imageGetSmallImage(channelCDSUrl, profile ? profile->ImageID : std::nullopt, kSizingModeAuto,
                                 std::move(cancellationTicket),
                                 [weak, generation](std::optional<RestClient::Bytes> data, ErrorPtr error) {
                                   auto row = weak.lock();
                                   if (!row || row->generation_ != generation) return;
                                   row->profileImageView_->setImage(pictureFor(data, error));
                                 });
}

std::shared_ptr<const platform::Image> ChannelProfileTableViewCell::pictureFor(const std::optional<std::string>& data,
                                                                               const ErrorPtr& error) {
  if (error) {
    ZTK_LOG_WARN("Profile image request failed - {}", error->localizedDescription());
  } else if (!data || data->empty()) {
    ZTK_LOG_WARN("Profile image is null or empty");
  } else if (auto image =
                 platform::ui::imageFromBytes(std::vector<std::uint8_t>(data->begin(), data->end()), "profile")) {
    return image;
  } else {
    ZTK_LOG_WARN("Profile image cannot be read");
  }
  return BundleResources::profileIcon();
}

}  // namespace ztk::detail
