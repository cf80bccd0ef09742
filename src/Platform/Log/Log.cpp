#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/sink.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/Log/Logger.h"

namespace ztk::platform::log {

namespace {

// True on the thread of the loggers' queue, where waiting for the queue would never end.
thread_local bool onLoggerQueue = false;

spdlog::level::level_enum levelOf(Flag flag) {
  switch (flag) {
    case Error:
      return spdlog::level::err;
    case Warning:
      return spdlog::level::warn;
    case Debug:
      return spdlog::level::debug;
    case Verbose:
      return spdlog::level::trace;
    default:
      return spdlog::level::info;
  }
}

// The framework: an spdlog asynchronous logger over a thread pool of one thread (the
// loggers' serial queue) whose one sink hands each line to the registered loggers.
// Every line gets a ticket when it is queued; the sink counts the lines it has handed
// out, so a writer can wait for its own line (error lines) or for all before it (flush).
// The flag travels beside spdlog's queue, in the same order, so that loggers see the
// exact value the writer gave. Created once and never destroyed: lines may be written
// during static destruction, and the queue's thread is never joined at exit.
class Framework {
 public:
  static Framework& shared() {
    static Framework* framework = new Framework();
    return *framework;
  }

  void add(std::shared_ptr<Logger> logger) {
    if (!logger) return;
    std::lock_guard lock(loggersMutex_);
    if (std::find(loggers_.begin(), loggers_.end(), logger) == loggers_.end()) loggers_.push_back(std::move(logger));
  }

  void remove(const std::shared_ptr<Logger>& logger) {
    std::lock_guard lock(loggersMutex_);
    loggers_.erase(std::remove(loggers_.begin(), loggers_.end(), logger), loggers_.end());
  }

  void write(Flag flag, const char* file, const char* function, int line, std::string text) {
    {
      std::lock_guard lock(loggersMutex_);
      if (loggers_.empty()) return;
    }
    std::uint64_t ticket;
    {
      std::lock_guard lock(postMutex_);
      {
        std::lock_guard flagsLock(flagsMutex_);
        flags_.push_back(flag);
      }
      ticket = ++posted_;
      spdlogger_->log(spdlog::source_loc{file, line, function}, levelOf(flag), spdlog::string_view_t(text));
    }
    if (flag == Error) waitFor(ticket);
  }

  void flush() {
    std::uint64_t ticket;
    {
      std::lock_guard lock(postMutex_);
      ticket = posted_;
    }
    waitFor(ticket);
  }

  // Called by the sink on the loggers' queue for each line, in queue order.
  void deliver(const spdlog::details::log_msg& msg) {
    Flag flag;
    {
      std::lock_guard lock(flagsMutex_);
      flag = flags_.front();
      flags_.pop_front();
    }
    const Message message{flag,
                          msg.source.filename ? msg.source.filename : "",
                          msg.source.funcname ? msg.source.funcname : "",
                          msg.source.line,
                          std::string(msg.payload.data(), msg.payload.size()),
                          msg.time};
    std::vector<std::shared_ptr<Logger>> loggers;
    {
      std::lock_guard lock(loggersMutex_);
      loggers = loggers_;
    }
    for (const auto& logger : loggers) {
      try {
        logger->logMessage(message);
      } catch (...) {
        // A failing logger must not stop the others or the writers waiting for the line.
      }
    }
    {
      std::lock_guard lock(handledMutex_);
      ++handled_;
    }
    handledChanged_.notify_all();
  }

 private:
  class FanOutSink : public spdlog::sinks::sink {
   public:
    explicit FanOutSink(Framework& framework) : framework_(framework) {}
    void log(const spdlog::details::log_msg& msg) override { framework_.deliver(msg); }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

   private:
    Framework& framework_;
  };

  Framework()
      : pool_(std::make_shared<spdlog::details::thread_pool>(8192, 1, [] { onLoggerQueue = true; })),
        spdlogger_(std::make_shared<spdlog::async_logger>("ZandrelTetherKit", std::make_shared<FanOutSink>(*this),
                                                          pool_, spdlog::async_overflow_policy::block)) {
    spdlogger_->set_level(spdlog::level::trace);
    spdlogger_->flush_on(spdlog::level::off);
  }

  void waitFor(std::uint64_t ticket) {
    if (onLoggerQueue) return;
    std::unique_lock lock(handledMutex_);
    handledChanged_.wait(lock, [&] { return handled_ >= ticket; });
  }

  std::mutex loggersMutex_;
  std::vector<std::shared_ptr<Logger>> loggers_;

  std::mutex postMutex_;  // gives tickets in queue order
  std::uint64_t posted_ = 0;
  std::mutex flagsMutex_;
  std::deque<Flag> flags_;

  std::mutex handledMutex_;
  std::condition_variable handledChanged_;
  std::uint64_t handled_ = 0;

  std::shared_ptr<spdlog::details::thread_pool> pool_;
  std::shared_ptr<spdlog::async_logger> spdlogger_;
};

}  // namespace

void write(Flag flag, const char* file, const char* function, int line, std::string message) {
  Framework::shared().write(flag, file, function, line, std::move(message));
}

void flush() { Framework::shared().flush(); }

void addLogger(std::shared_ptr<Logger> logger) { Framework::shared().add(std::move(logger)); }

void removeLogger(const std::shared_ptr<Logger>& logger) { Framework::shared().remove(logger); }

}  // namespace ztk::platform::log
