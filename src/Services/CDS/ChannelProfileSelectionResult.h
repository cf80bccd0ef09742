#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Model/ChannelProfile.h"

namespace ztk::detail {

// What the profile selection found: either the profile it chose without asking the user
// (already written into the login info) or the profiles the user has to choose from, in
// the order received; never both, never neither.
class ChannelProfileSelectionResult {
 public:
  std::shared_ptr<ChannelProfile> autoSelectedProfile;
  std::optional<std::vector<std::shared_ptr<ChannelProfile>>> profiles;

  static std::shared_ptr<ChannelProfileSelectionResult> autoSelected(std::shared_ptr<ChannelProfile> profile) {
    auto result = std::make_shared<ChannelProfileSelectionResult>();
    result->autoSelectedProfile = std::move(profile);
    return result;
  }
  static std::shared_ptr<ChannelProfileSelectionResult> forSelection(
      std::vector<std::shared_ptr<ChannelProfile>> list) {
    auto result = std::make_shared<ChannelProfileSelectionResult>();
    result->profiles = std::move(list);
    return result;
  }
};

}  // namespace ztk::detail
