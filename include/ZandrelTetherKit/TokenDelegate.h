#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The host's side of the user's tokens. When a back-end request is refused and the SDK's
// own refresh gives no new tokens, renewTokens() asks the host for them; whenever new
// tokens were obtained, from either source, renewedTokens() tells the host before the SDK
// uses them. Both are called on the main queue.
class ZTK_EXPORT TokenDelegate {
 public:
  using RenewCompletion =
      std::function<void(std::optional<std::string> accessToken, std::optional<std::string> refreshToken)>;

  virtual ~TokenDelegate() = default;

  // `accessToken` and `refreshToken` are the current ones (none when there are none). The
  // host calls `completionHandler` once, from any thread, with the new tokens; an empty or
  // missing access token means that it has none.
  virtual void renewTokens(const std::optional<std::string>& accessToken,
                           const std::optional<std::string>& refreshToken, RenewCompletion completionHandler) = 0;
  virtual void renewedTokens(const std::optional<std::string>& accessToken,
                             const std::optional<std::string>& refreshToken) = 0;
};

}  // namespace ztk
