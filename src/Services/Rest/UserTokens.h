#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ztk::detail {

// The signed-in user's access and refresh token. Held by shared pointer: the renewal tells
// token records apart by identity, never by their texts, so every new pair of tokens is a
// new record. Either text may be absent or empty. Safe from any thread.
class UserTokens {
 public:
  UserTokens() = default;
  UserTokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken);
  UserTokens(const UserTokens&) = delete;
  UserTokens& operator=(const UserTokens&) = delete;

  std::optional<std::string> AccessToken() const;
  void setAccessToken(std::optional<std::string> accessToken);
  std::optional<std::string> RefreshToken() const;
  void setRefreshToken(std::optional<std::string> refreshToken);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> accessToken_;
  std::optional<std::string> refreshToken_;
};

using UserTokensPtr = std::shared_ptr<UserTokens>;

}  // namespace ztk::detail
