#include "Services/CDS/ChannelStateManager.h"

#include "Model/ChannelLoginInfo.h"

namespace ztk::detail {

bool ChannelStateManager::isBrokenChannel(const Channel& channel) {
  const auto& info = channel.LoginInfo;
  return info && !info->ValidationSuccessful && channel.hasCredentials() && info->RequiresValidation;
}

bool ChannelStateManager::isActiveChannel(const Channel& channel) {
  const auto& info = channel.LoginInfo;
  return info && info->ValidationSuccessful && channel.hasCredentials() &&
         (!channel.isWebViewLogin() || !channel.isLoginOptional() || info->CachedState.has_value());
}

}  // namespace ztk::detail
