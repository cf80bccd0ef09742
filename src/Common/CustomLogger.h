#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Log/Logger.h"
#include "ZandrelTetherKit/LogDelegate.h"

namespace ztk::detail {

// The SDK's one logger: maps each line's flag to an SDK level and passes the lines at or
// above the configured level to the host's log delegate and then to the system log, as
// "function: text" unless a formatter is set. Its level is 0 until the host configures
// one, so before that every line reaches the system log. logMessage runs on the logging
// framework's queue; the level and delegate may be set from any thread, and a line written
// meanwhile sees the old or the new value.
class CustomLogger : public platform::log::Logger {
 public:
  // The process's instance, over the system log; created on first use, never destroyed.
  static const std::shared_ptr<CustomLogger>& sharedInstance();

  explicit CustomLogger(std::shared_ptr<platform::log::Logger> systemLog);

  // error 1 -> 4, warning 2 -> 3, info 4 -> 2, debug 8 -> 1, verbose 16 -> 0, other -> 6.
  static int levelForFlag(int flag);

  int logLevel() const { return logLevel_.load(); }
  void setLogLevel(int level) { logLevel_.store(level); }
  std::shared_ptr<LogDelegate> logDelegate() const;
  void setLogDelegate(std::shared_ptr<LogDelegate> delegate);

  std::string loggerName() const override;
  void logMessage(const platform::log::Message& message) override;

 private:
  std::shared_ptr<platform::log::Logger> systemLog_;
  std::atomic<int> logLevel_{0};
  mutable std::mutex delegateMutex_;
  std::shared_ptr<LogDelegate> logDelegate_;
};

}  // namespace ztk::detail
