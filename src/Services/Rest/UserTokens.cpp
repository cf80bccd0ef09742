#include "Services/Rest/UserTokens.h"

namespace ztk::detail {

UserTokens::UserTokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken)
    : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken)) {}

std::optional<std::string> UserTokens::AccessToken() const {
  std::lock_guard lock(mutex_);
  return accessToken_;
}

void UserTokens::setAccessToken(std::optional<std::string> accessToken) {
  std::lock_guard lock(mutex_);
  accessToken_ = std::move(accessToken);
}

std::optional<std::string> UserTokens::RefreshToken() const {
  std::lock_guard lock(mutex_);
  return refreshToken_;
}

void UserTokens::setRefreshToken(std::optional<std::string> refreshToken) {
  std::lock_guard lock(mutex_);
  refreshToken_ = std::move(refreshToken);
}

}  // namespace ztk::detail
