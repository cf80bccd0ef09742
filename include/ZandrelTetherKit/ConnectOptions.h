#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/Json.h"
#include "ZandrelTetherKit/LogDelegate.h"
#include "ZandrelTetherKit/TokenDelegate.h"

namespace ztk {

// The SDK levels of log lines, from the most talkative to the most quiet. A configured level
// lets through the lines at or above it; a level above Error lets nothing through.
enum class LogLevel : int { Verbose = 0, Debug = 1, Info = 2, Warning = 3, Error = 4 };

// What Connect::configure() takes. Every property may be read and changed; configure()
// keeps a copy, so later changes to these options do not reach the SDK.
class ZTK_EXPORT ConnectOptions {
 public:
  ConnectOptions();
  ~ConnectOptions();
  ConnectOptions(const ConnectOptions& other);
  ConnectOptions& operator=(const ConnectOptions& other);

  // The application's API key. When none or empty, the host's configuration entry "Key"
  // is used.
  const std::optional<std::string>& key() const;
  void setKey(std::optional<std::string> key);

  // The level from which log lines reach the log delegate; Warning unless set.
  LogLevel logLevel() const;
  void setLogLevel(LogLevel level);

  // Receives the SDK's log lines (on the SDK's logger queue).
  const std::shared_ptr<LogDelegate>& logDelegate() const;
  void setLogDelegate(std::shared_ptr<LogDelegate> delegate);

  // Renews the user's tokens when the SDK's own refresh gives none, and learns renewed ones.
  const std::shared_ptr<TokenDelegate>& tokenDelegate() const;
  void setTokenDelegate(std::shared_ptr<TokenDelegate> delegate);

  // The signed-in user's tokens; none for no user.
  const std::optional<std::string>& accessToken() const;
  void setAccessToken(std::optional<std::string> token);
  const std::optional<std::string>& refreshToken() const;
  void setRefreshToken(std::optional<std::string> token);

  // Configuration entries laid over the host's info dictionary entry "ZandrelTetherKit",
  // entry by entry: "Key" (text), "DomainPrefix" and "DomainKey" (texts, used together),
  // "ProxyHost" (text), "ProxyPort" (number) and "Reset" (boolean). Anything but a JSON
  // object is ignored.
  const Json& extra() const;
  void setExtra(Json extra);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
