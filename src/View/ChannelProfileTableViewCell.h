#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/ChannelProfile.h"
#include "Platform/UI/View.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

class RestClient;

// One row of the profile list: the profile's picture, a lock for a PIN-protected profile,
// the profile's name and a separator line. The picture is fetched from the content base;
// when there is none, or it cannot be fetched or read, the bundle's profile icon stands in
// (logged as a warning, never shown as an error). A row may be filled again with another
// profile: an answer for the profile shown before is then dropped.
//
// Main queue only. The picture request holds the row weakly.
class ChannelProfileTableViewCell : public platform::ui::View {
 public:
  static constexpr const char* kReuseIdentifier = "newProfileCell";
  static constexpr double kPictureSize = 48;
  static constexpr double kPictureLeft = 10;
  static constexpr double kLockSize = 16;
  static constexpr double kLockLeft = 12;          // right of the picture
  static constexpr double kNameAfterLock = 2;      // right of the lock
  static constexpr double kNameAfterPicture = 12;  // right of the picture, without a lock
  static constexpr std::int64_t kSizingModeAuto = 1;
  // The list's colours for these rows: the check mark and a selected row's background.
  static platform::ui::Color checkmarkColor() { return platform::ui::Color::rgb255(14, 254, 229); }
  static platform::ui::Color selectedBackgroundColor() { return {1, 1, 1, 0.15}; }

  explicit ChannelProfileTableViewCell(RestClient& restClient);

  // Shows the profile and requests its picture under the ticket.
  void updateWithProfile(const std::shared_ptr<const ChannelProfile>& profile, const std::string& channelCDSUrl,
                         std::shared_ptr<CancellationTicket> cancellationTicket);

  bool isPinProtected() const { return isPinProtected_; }
  const std::shared_ptr<platform::ui::Label>& profileName() const { return profileName_; }
  const std::shared_ptr<platform::ui::ImageView>& profileImageView() const { return profileImageView_; }
  const std::shared_ptr<platform::ui::ImageView>& profileLockImageView() const { return profileLockImageView_; }
  const std::shared_ptr<platform::ui::View>& horizontalLineView() const { return horizontalLineView_; }
  // Where the name starts, measured from the picture's right edge.
  double nameOffsetFromPicture() const;

  // The picture for fetched bytes: the bytes' image, or the profile icon (with a warning)
  // when there are none, they cannot be read, or the request failed. Used by the loading
  // overlay as well.
  static std::shared_ptr<const platform::Image> pictureFor(const std::optional<std::string>& data,
                                                           const ErrorPtr& error);

 private:
  RestClient& restClient_;
  bool isPinProtected_ = false;
  std::uint64_t generation_ = 0;  // which update a picture answer belongs to
  std::shared_ptr<platform::ui::Label> profileName_;
  std::shared_ptr<platform::ui::ImageView> profileImageView_;
  std::shared_ptr<platform::ui::ImageView> profileLockImageView_;
  std::shared_ptr<platform::ui::View> horizontalLineView_;
};

}  // namespace ztk::detail
