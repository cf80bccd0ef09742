#pragma once

#include "Model/Channel.h"

namespace ztk::detail {

// Tells from a channel's login info alone whether the user's link to the service is active
// (linked and usable) or broken (linked, but its login failed validation and needs a new
// sign-in). A channel may be neither, never both. Stateless; any thread.
class ChannelStateManager {
 public:
  ChannelStateManager() = delete;

  // A login info that failed validation, holds credentials and requires validation.
  static bool isBrokenChannel(const Channel& channel);
  // A validated login info with credentials; for an optional web-view login also a cached
  // state.
  static bool isActiveChannel(const Channel& channel);
};

}  // namespace ztk::detail
