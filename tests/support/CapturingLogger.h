#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log/Logger.h"

namespace ztk::test {

// Keeps the lines the SDK logs while it is registered; Scope registers one for a test.
class CapturingLogger final : public platform::log::Logger {
 public:
  void logMessage(const platform::log::Message& message) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(message.text);
    flags_.push_back(message.flag);
  }
  std::string loggerName() const override { return "test.capture"; }

  // Every line written before the call, in order.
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
  // The error lines that contain every one of `parts`.
  std::size_t errorLinesWith(std::initializer_list<std::string> parts) const {
    platform::log::flush();
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (flags_[i] != platform::log::Error) continue;
      n += std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return lines_[i].find(part) != std::string::npos; });
    }
    return n;
  }
  void clear() {
    platform::log::flush();
    std::lock_guard lock(mutex_);
    lines_.clear();
    flags_.clear();
  }

  // Registers a fresh logger for the scope's lifetime.
  class Scope {
   public:
    Scope() { platform::log::addLogger(logger_); }
    ~Scope() {
      platform::log::flush();
      platform::log::removeLogger(logger_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    CapturingLogger* operator->() const { return logger_.get(); }
    const std::shared_ptr<CapturingLogger>& logger() const { return logger_; }

   private:
    std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
  };

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<int> flags_;
};

}  // namespace ztk::test
