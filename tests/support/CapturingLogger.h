#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log/Log.h"
#include "Platform/Log/Logger.h"

namespace ztk::test {

// Keeps the lines the SDK logs while it is added to the logging framework.
class CapturingLogger final : public platform::log::Logger {
 public:
  CapturingLogger() = default;
  void logMessage(const platform::log::Message& message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(message.text);
  }
  std::string loggerName() const override { return "test.capture"; }
  std::vector<std::string> lines() const {
    platform::log::flush();
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Whether any line holds `text`.
  bool contains(const std::string& text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    platform::log::flush();
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace ztk::test
