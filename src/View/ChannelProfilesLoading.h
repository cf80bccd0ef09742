#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Model/ChannelProfile.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/UI/View.h"
#include "ZandrelTetherKit/CancellationTicket.h"

namespace ztk::detail {

class RestClient;

// The overlay that covers the profile list while the profiles are fetched: a turning
// indicator with the "getting profiles" text above it. It ends in one of two ways: it hides
// itself when the list is ready (updateForSelection), or it shows the profile the SDK chose
// by itself, picture and name below the indicator, for 2 seconds before it reports
// (updateForSelectedProfile). Either happens no earlier than 2 seconds after the overlay
// was made, so that it never flashes.
//
// Times are those of the main queue's clock (tests move it by hand). Main queue only; the
// timed steps hold the overlay, so a completion always runs.
class ChannelProfilesLoading : public platform::ui::View {
 public:
  using Completion = std::function<void()>;
  using TimePoint = platform::Clock::time_point;
  static constexpr std::chrono::seconds kMinimumShowTime{2};

  explicit ChannelProfilesLoading(RestClient& restClient);

  // 2 seconds from now.
  static TimePoint delayTime();
  // Runs the block on the main queue at `when`, or as soon as possible when it has passed.
  void delayForUpdate(TimePoint when, Completion block);

  // Without a profile the completion runs at once. With one, its picture is requested at
  // once; at the earliest update time the overlay shows the profile, and 2 seconds later
  // the completion runs.
  void updateForSelectedProfile(const std::string& channelCDSUrl, const std::shared_ptr<const ChannelProfile>& profile,
                                std::shared_ptr<CancellationTicket> cancellationTicket, Completion completion);
  // At the earliest update time the overlay hides, then the completion (may be empty) runs.
  void updateForSelection(Completion completion);

  TimePoint delay() const { return delay_; }
  const std::shared_ptr<platform::ui::Label>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<platform::ui::ActivityIndicator>& activityIndicatorView() const {
    return activityIndicatorView_;
  }
  const std::shared_ptr<platform::ui::ImageView>& profileImageView() const { return profileImageView_; }
  const std::shared_ptr<platform::ui::Label>& profileNameLabel() const { return profileNameLabel_; }

 private:
  std::shared_ptr<ChannelProfilesLoading> self();

  RestClient& restClient_;
  TimePoint delay_;
  std::shared_ptr<platform::ui::Label> statusLabel_;
  std::shared_ptr<platform::ui::ActivityIndicator> activityIndicatorView_;
  std::shared_ptr<platform::ui::ImageView> profileImageView_;
  std::shared_ptr<platform::ui::Label> profileNameLabel_;
};

}  // namespace ztk::detail
