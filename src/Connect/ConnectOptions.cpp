#include "ZandrelTetherKit/ConnectOptions.h"

namespace ztk {

struct ConnectOptions::Impl {
  std::optional<std::string> key;
  LogLevel logLevel = LogLevel::Warning;
  std::shared_ptr<LogDelegate> logDelegate;
  std::shared_ptr<TokenDelegate> tokenDelegate;
  std::optional<std::string> accessToken;
  std::optional<std::string> refreshToken;
  Json extra = nullptr;
};

ConnectOptions::ConnectOptions() : impl_(std::make_unique<Impl>()) {}
ConnectOptions::~ConnectOptions() = default;
ConnectOptions::ConnectOptions(const ConnectOptions& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
ConnectOptions& ConnectOptions::operator=(const ConnectOptions& other) {
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}

const std::optional<std::string>& ConnectOptions::key() const { return impl_->key; }
void ConnectOptions::setKey(std::optional<std::string> key) { impl_->key = std::move(key); }
LogLevel ConnectOptions::logLevel() const { return impl_->logLevel; }
void ConnectOptions::setLogLevel(LogLevel level) { impl_->logLevel = level; }
const std::shared_ptr<LogDelegate>& ConnectOptions::logDelegate() const { return impl_->logDelegate; }
void ConnectOptions::setLogDelegate(std::shared_ptr<LogDelegate> delegate) { impl_->logDelegate = std::move(delegate); }
const std::shared_ptr<TokenDelegate>& ConnectOptions::tokenDelegate() const { return impl_->tokenDelegate; }
void ConnectOptions::setTokenDelegate(std::shared_ptr<TokenDelegate> delegate) {
  impl_->tokenDelegate = std::move(delegate);
}
const std::optional<std::string>& ConnectOptions::accessToken() const { return impl_->accessToken; }
void ConnectOptions::setAccessToken(std::optional<std::string> token) { impl_->accessToken = std::move(token); }
const std::optional<std::string>& ConnectOptions::refreshToken() const { return impl_->refreshToken; }
void ConnectOptions::setRefreshToken(std::optional<std::string> token) { impl_->refreshToken = std::move(token); }
const Json& ConnectOptions::extra() const { return impl_->extra; }
void ConnectOptions::setExtra(Json extra) { impl_->extra = std::move(extra); }

}  // namespace ztk
