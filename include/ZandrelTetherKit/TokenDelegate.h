#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The host's side of the user's tokens. When a back-end request is refused and the SDK's
// own refresh gives no new tokens, renewTokens() asks the host for them; whenever new
// tokens were obtained, from either source, renewedTokens() tells the host before the SDK
// uses them. renewTokens() is called on the main queue; renewedTokens() on the main queue,
// or on the thread from which the host answered renewTokens().
//
// Refused calls wait for the host's answer, so the SDK bounds the wait: an exception of
// any type thrown by renewTokens(), a completion handler released without being called,
// and no answer within the renewal time-out (60 s) all count as "no tokens", and the
// waiting calls fail with their 401 error. An answer after that is ignored. An exception
// from renewedTokens() is logged and changes nothing.
class ZTK_EXPORT TokenDelegate {
 public:
  using RenewCompletion =
      std::function<void(std::optional<std::string> accessToken, std::optional<std::string> refreshToken)>;

  virtual ~TokenDelegate() = default;

  // `accessToken` and `refreshToken` are the current ones (none when there are none). The
  // host calls `completionHandler` once, from any thread, with the new tokens; an empty or
  // missing access token means that it has none. Calls after the first are ignored.
  virtual void renewTokens(const std::optional<std::string>& accessToken,
                           const std::optional<std::string>& refreshToken, RenewCompletion completionHandler) = 0;
  virtual void renewedTokens(const std::optional<std::string>& accessToken,
                             const std::optional<std::string>& refreshToken) = 0;
};

}  // namespace ztk
