#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Log/Log.h"

namespace ztk::platform::log {

// One line as a logger receives it.
struct Message {
  Flag flag;  // one of the flags, or whatever value the writer gave
  std::string file;
  std::string function;
  int line;
  std::string text;
  std::chrono::system_clock::time_point timestamp;
};

// A pluggable logger. The framework calls logMessage on its one serial logger queue, one
// line at a time, for every line written anywhere; an exception a logger throws is
// dropped. A formatter, when set, is the logger's own choice of how to turn a message into
// its line (none means: skip the line); the framework itself never applies it.
class Logger {
 public:
  using Formatter = std::function<std::optional<std::string>(const Message&)>;

  virtual ~Logger() = default;
  virtual void logMessage(const Message& message) = 0;
  virtual std::string loggerName() const = 0;

  void setFormatter(Formatter formatter) {
    std::lock_guard lock(formatterMutex_);
    formatter_ = std::move(formatter);
  }
  Formatter formatter() const {
    std::lock_guard lock(formatterMutex_);
    return formatter_;
  }

 private:
  mutable std::mutex formatterMutex_;
  Formatter formatter_;
};

// Registers a logger for every flag; adding one that is already registered does nothing.
void addLogger(std::shared_ptr<Logger> logger);
// Unregisters it; lines already queued may still reach it until a flush().
void removeLogger(const std::shared_ptr<Logger>& logger);

}  // namespace ztk::platform::log
