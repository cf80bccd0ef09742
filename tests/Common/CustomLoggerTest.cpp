#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/CustomLogger.h"
#include "ZandrelTetherKit/Errors.h"

using ztk::detail::CustomLogger;
using ztk::platform::log::Flag;
using ztk::platform::log::Logger;
using ztk::platform::log::Message;

namespace {

struct Line {
  int level;
  std::string text;
  bool operator==(const Line&) const = default;
};

class RecordingDelegate : public ztk::LogDelegate {
 public:
  void log(int level, const std::string& message) override {
    std::lock_guard lock(mutex);
    lines.push_back({level, message});
  }
  std::mutex mutex;
  std::vector<Line> lines;
};

class RecordingSystemLog : public Logger {
 public:
  void logMessage(const Message& message) override {
    std::lock_guard lock(mutex);
    lines.push_back({message.flag, message.text});
  }
  std::string loggerName() const override { return "system"; }
  std::mutex mutex;
  std::vector<Line> lines;  // level holds the flag here
};

Message message(int flag, std::string text) {
  return {static_cast<Flag>(flag), "File.cpp", "-[Service call:]", 7, std::move(text), {}};
}

TEST(CustomLogger, MapsFlagsToLevels) {
  struct Case {
    int flag;
    int level;
  };
  for (const auto& [flag, level] :
       std::vector<Case>{{1, 4}, {2, 3}, {4, 2}, {8, 1}, {16, 0}, {0, 6}, {3, 6}, {32, 6}, {-1, 6}}) {
    EXPECT_EQ(CustomLogger::levelForFlag(flag), level) << flag;
  }
}

TEST(CustomLogger, PassesLinesAtOrAboveItsLevelToTheDelegateAndTheSystemLog) {
  struct Case {
    int logLevel;
    int flag;
    bool passes;
  };
  for (const auto& [logLevel, flag, passes] : std::vector<Case>{
           {0, 16, true},
           {3, 4, false},
           {3, 2, true},
           {3, 1, true},
           {4, 2, false},
           {5, 1, false},
           {6, 3, true},
           {7, 3, false},
       }) {
    SCOPED_TRACE(::testing::Message() << "level " << logLevel << " flag " << flag);
    auto systemLog = std::make_shared<RecordingSystemLog>();
    auto delegate = std::make_shared<RecordingDelegate>();
    CustomLogger logger(systemLog);
    logger.setLogDelegate(delegate);
    logger.setLogLevel(logLevel);
    logger.logMessage(message(flag, "hello"));
    const std::vector<Line> expectedDelegate =
        passes ? std::vector<Line>{{CustomLogger::levelForFlag(flag), "-[Service call:]: hello"}} : std::vector<Line>{};
    const std::vector<Line> expectedSystem =
        passes ? std::vector<Line>{{flag, "-[Service call:]: hello"}} : std::vector<Line>{};
    EXPECT_EQ(delegate->lines, expectedDelegate);
    EXPECT_EQ(systemLog->lines, expectedSystem);
  }
}

TEST(CustomLogger, StartsAtLevelZeroWithoutADelegateAndHonoursAFormatter) {
  auto systemLog = std::make_shared<RecordingSystemLog>();
  CustomLogger logger(systemLog);
  EXPECT_EQ(logger.logLevel(), 0);
  EXPECT_EQ(logger.logDelegate(), nullptr);
  logger.logMessage(message(16, "verbose"));
  EXPECT_EQ(systemLog->lines, (std::vector<Line>{{16, "-[Service call:]: verbose"}}));

  logger.setFormatter([](const Message& m) -> std::optional<std::string> {
    if (m.text == "skip") return std::nullopt;
    return "[" + m.text + "]";
  });
  logger.logMessage(message(1, "skip"));
  logger.logMessage(message(1, "kept"));
  EXPECT_EQ(systemLog->lines, (std::vector<Line>{{16, "-[Service call:]: verbose"}, {1, "[kept]"}}));
  EXPECT_EQ(logger.loggerName(), std::string(ztk::ErrorDomain) + ".customlogger");
}

TEST(CustomLogger, ReceivesTheFrameworksLinesOnceRegistered) {
  auto systemLog = std::make_shared<RecordingSystemLog>();
  auto delegate = std::make_shared<RecordingDelegate>();
  auto logger = std::make_shared<CustomLogger>(systemLog);
  logger->setLogDelegate(delegate);
  logger->setLogLevel(3);
  ztk::platform::log::addLogger(logger);
  ZTK_LOG_INFO("dropped");
  ZTK_LOG_ERROR("code {}", -10003);
  ztk::platform::log::removeLogger(logger);
  std::lock_guard lock(delegate->mutex);
  EXPECT_EQ(delegate->lines, (std::vector<Line>{{4, std::string(__func__) + ": code -10003"}}));
}

// A delegate that throws loses its line, not the system log's.
TEST(CustomLogger, AThrowingDelegateStillLeavesTheLineInTheSystemLog) {
  class Throwing : public ztk::LogDelegate {
   public:
    void log(int, const std::string&) override { throw std::runtime_error("host logger failed"); }
  };
  auto systemLog = std::make_shared<RecordingSystemLog>();
  CustomLogger logger(systemLog);
  logger.setLogDelegate(std::make_shared<Throwing>());
  EXPECT_NO_THROW(logger.logMessage(message(1, "boom")));
  EXPECT_EQ(systemLog->lines, (std::vector<Line>{{1, "-[Service call:]: boom"}}));
}

}  // namespace
