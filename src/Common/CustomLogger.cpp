#include "Common/CustomLogger.h"

#include "Platform/Log/SystemLogLogger.h"
#include "ZandrelTetherKit/Errors.h"

namespace ztk::detail {

using platform::log::Message;

const std::shared_ptr<CustomLogger>& CustomLogger::sharedInstance() {
  static const auto* instance = new std::shared_ptr<CustomLogger>(
      std::make_shared<CustomLogger>(std::make_shared<platform::log::SystemLogLogger>()));
  return *instance;
}

CustomLogger::CustomLogger(std::shared_ptr<platform::log::Logger> systemLog) : systemLog_(std::move(systemLog)) {}

int CustomLogger::levelForFlag(int flag) {
  switch (flag) {
    case platform::log::Error:
      return 4;
    case platform::log::Warning:
      return 3;
    case platform::log::Info:
      return 2;
    case platform::log::Debug:
      return 1;
    case platform::log::Verbose:
      return 0;
    default:
      return 6;
  }
}

std::shared_ptr<LogDelegate> CustomLogger::logDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return logDelegate_;
}

void CustomLogger::setLogDelegate(std::shared_ptr<LogDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  logDelegate_ = std::move(delegate);
}

std::string CustomLogger::loggerName() const { return std::string(ErrorDomain) + ".customlogger"; }

void CustomLogger::logMessage(const Message& message) {
  std::optional<std::string> line;
  if (auto format = formatter()) {
    line = format(message);
  } else {
    line = message.function + ": " + message.text;
  }
  if (!line) return;
  const int level = levelForFlag(message.flag);
  if (level < logLevel()) return;
  if (auto delegate = logDelegate()) {
    try {
      delegate->log(level, *line);
    } catch (...) {
      // The host's failure to take a line must not cost the system log its copy.
    }
  }
  if (systemLog_) {
    Message systemLine = message;
    systemLine.text = *line;
    systemLog_->logMessage(systemLine);
  }
}

}  // namespace ztk::detail
