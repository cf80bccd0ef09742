#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Log/Log.h"
#include "Platform/Log/Logger.h"

namespace ztk::platform::log {
namespace {

// Records what reaches it. While the gate is closed, logMessage waits before recording,
// which holds up the framework's queue: a line written then can only arrive later.
class RecordingLogger : public Logger {
 public:
  void logMessage(const Message& message) override {
    {
      std::unique_lock lock(mutex_);
      gateChanged_.wait(lock, [&] { return open_; });
      messages_.push_back(message);
      threads_.push_back(std::this_thread::get_id());
    }
    if (onMessage) onMessage(message);
  }
  std::string loggerName() const override { return "recording"; }

  void setGate(bool open) {
    {
      std::lock_guard lock(mutex_);
      open_ = open;
    }
    gateChanged_.notify_all();
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& m : messages_) texts.push_back(m.text);
    return texts;
  }
  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

  std::function<void(const Message&)> onMessage;

 private:
  mutable std::mutex mutex_;
  std::condition_variable gateChanged_;
  bool open_ = true;
  std::vector<Message> messages_;
  std::vector<std::thread::id> threads_;
};

class LogFramework : public ::testing::Test {
 protected:
  void SetUp() override { addLogger(recorder_); }
  void TearDown() override {
    recorder_->setGate(true);
    flush();
    removeLogger(recorder_);
  }
  std::shared_ptr<RecordingLogger> recorder_ = std::make_shared<RecordingLogger>();
};

TEST_F(LogFramework, ErrorLinesArriveBeforeTheCallReturnsOthersAfterAFlush) {
  recorder_->setGate(false);
  ZTK_LOG_INFO("queued {}", 1);
  ZTK_LOG_DEBUG("queued {}", 2);
  EXPECT_TRUE(recorder_->texts().empty());  // the queue is held at the gate: nothing arrived yet
  recorder_->setGate(true);
  flush();
  EXPECT_EQ(recorder_->texts(), (std::vector<std::string>{"queued 1", "queued 2"}));

  ZTK_LOG_WARN("before the error");
  ZTK_LOG_ERROR("failed: {}", "reason");
  // The error line has arrived on return, after every line written before it.
  EXPECT_EQ(recorder_->texts(),
            (std::vector<std::string>{"queued 1", "queued 2", "before the error", "failed: reason"}));
  for (const auto& thread : recorder_->threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(LogFramework, LoggersSeeTheFlagFunctionFileAndLineOfEachLine) {
  struct Case {
    Flag flag;
    int expected;
  };
  for (const auto& [flag, expected] :
       std::vector<Case>{{Error, 1}, {Warning, 2}, {Info, 4}, {Debug, 8}, {Verbose, 16}, {static_cast<Flag>(3), 3}}) {
    write(flag, "File.cpp", "someFunction", 42, "text");
    flush();
    const auto last = recorder_->messages().back();
    EXPECT_EQ(last.flag, expected);
    EXPECT_EQ(last.file, "File.cpp");
    EXPECT_EQ(last.function, "someFunction");
    EXPECT_EQ(last.line, 42);
  }
  const int line = __LINE__ + 1;
  ZTK_LOG_VERBOSE("from a macro");
  flush();
  const auto last = recorder_->messages().back();
  EXPECT_EQ(last.function, std::string(__func__));
  EXPECT_EQ(last.line, line);
  EXPECT_NE(last.file.find("LogTest.cpp"), std::string::npos);
}

// Writes from a lambda, as completion blocks do.
void logFromALambdaIn(int n) {
  auto completion = [n] { [n] { ZTK_LOG_INFO("answer {}", n); }(); };
  completion();
}

// Makes a completion that writes from a lambda in a template whose arguments name other
// lambdas, as the content calls' closing does.
template <class Results, class Handler>
auto closingOf(Handler handler) {
  return [handler](Results results) { [&] { ZTK_LOG_INFO("closing {}", handler(results)); }(); };
}

struct Closer {
  bool operator<(const Closer&) const {
    ZTK_LOG_INFO("comparing");
    return false;
  }
};

// Known fault: a line written in a lambda named its function "operator()".
TEST_F(LogFramework, ALineFromALambdaNamesTheFunctionAroundIt) {
  logFromALambdaIn(7);
  flush();
  EXPECT_EQ(recorder_->messages().back().text, "answer 7");
  EXPECT_EQ(recorder_->messages().back().function, "logFromALambdaIn");
  closingOf<std::vector<std::string>>([](const std::vector<std::string>& v) { return v.size(); })({"a", "b"});
  (void)(Closer() < Closer());
  flush();
  const auto messages = recorder_->messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2].text, "closing 2");
  EXPECT_EQ(messages[messages.size() - 2].function, "closingOf");
  EXPECT_EQ(messages.back().function, "operator<");

  // Signatures as GCC and clang write them.
  struct Case {
    std::string_view signature;
    std::string_view name;
  };
  const Case cases[] = {
      {"void ztk::detail::Facade::configureOperation(const ztk::ConnectOptions&, Done)", "configureOperation"},
      {"ztk::detail::Facade::configureOperation(const ztk::ConnectOptions&, Done)::<lambda()>::<lambda()>",
       "configureOperation"},
      {"auto ztk::detail::Facade::configureOperation(const ztk::ConnectOptions &, Done)::(anonymous "
       "class)::operator()() const",
       "configureOperation"},
      {"static std::optional<std::vector<int> > ztk::Service::shared()", "shared"},
      {"std::function<void(T)> tmpl(T) [with T = int]", "tmpl"},
      {"tmpl<int>(int)::<lambda(int)>", "tmpl"},
      {"void {anonymous}::anon()", "anon"},
      {"void (anonymous namespace)::anon()", "anon"},
      {"int ns::Facade::operator()(int)", "operator()"},
      {"bool ns::Facade::operator==(const ns::Facade&) const", "operator=="},
      {"ns::Facade::operator()(int)::<lambda()>", "operator()"},
      {"ns::Facade::~Facade()", "~Facade"},
      // A template whose arguments name lambdas and functions, and a lambda in it.
      {"ztk::detail::{anonymous}::fanOutClose<std::vector<std::shared_ptr<ztk::FetchContentCategoryResult> >, "
       "std::function<void(const std::vector<int>&, std::shared_ptr<const ztk::Error>)>, "
       "ztk::detail::Facade::fetchContentOperation(int)::<lambda(ztk::detail::TelemetrySpan&, const auto:1&)>, "
       "ztk::detail::Facade::fetchContentOperation(int)::<lambda(auto:2)> >(const char*, TelemetrySpanPtr, Handler, "
       "OnSuccess, Push)::<lambda(Results, ErrorPtr, bool)>::<lambda()>",
       "fanOutClose"},
      {"auto ztk::detail::(anonymous namespace)::fanOutClose(const char *, TelemetrySpanPtr, Handler, OnSuccess, "
       "Push)::(anonymous class)::operator()(Results, ErrorPtr, bool) const [Results = std::vector<int>, Handler = "
       "(lambda at src/Connect/ContentFanOut.cpp:194:7)]",
       "fanOutClose"},
      {"auto ns::run(std::function<void (int)>, (lambda at a.cpp:3:4))::(lambda at a.cpp:9:5)::operator()() const",
       "run"},
      {"ns::outer<ns::inner<int> >::method<std::pair<int, int> >(int)", "method"},
      {"void ns::Box<T>::run()::<lambda()> [with T = int]", "run"},
      {"ns::f<ns::A::operator()(int)::<lambda()> >(int)", "f"},
      {"ns::g<ns::A::operator<(const ns::A&) const::<lambda()> >(int)", "g"},
      // Operators, whose symbols are no brackets.
      {"bool ns::{anonymous}::A::operator<(const ns::{anonymous}::A&) const", "operator<"},
      {"A &ns::(anonymous namespace)::A::operator<<(int)", "operator<<"},
      {"bool ns::A::operator>(const ns::A&) const", "operator>"},
      {"void* ns::A::operator->()", "operator->"},
      {"int ns::A::operator<=>(const ns::A&) const", "operator<=>"},
      {"int& ns::A::operator[](std::size_t)", "operator[]"},
      {"ns::A::operator bool() const", "operator bool"},
      {"ns::A::operator std::function<void(int)>() const", "operator std::function<void(int)>"},
      {"static void* ns::A::operator new[](std::size_t)", "operator new[]"},
      {"long double operator\"\"_km(long double)", "operator\"\"_km"},
      {"ns::A::operator()(int)::{lambda(int)#1}::operator()(int) const", "operator()"},
      // Return types that wrap the name, and lambdas outside any function.
      {"void (* ns::{anonymous}::getHandler(int))(int)", "getHandler"},
      {"void (*ns::(anonymous namespace)::getHandler(int))(int)", "getHandler"},
      {"int (ns::A::* ns::member())", "member"},
      {"decltype(auto) ns::da()", "da"},
      {"ns::f(int)::{lambda(int)#1}::operator()(int) const", "f"},
      {"<lambda()>", "operator()"},
      {"auto (anonymous class)::operator()() const", "operator()"},
      {"virtual void Suite_Name_Test::TestBody()", "TestBody"},
      {"no parentheses", "no parentheses"},
  };
  for (const auto& c : cases) EXPECT_EQ(functionName(c.signature), c.name) << c.signature;
}

TEST_F(LogFramework, AnErrorWrittenByALoggerDoesNotWaitForItself) {
  bool nested = false;
  recorder_->onMessage = [&](const Message& message) {
    if (message.text == "outer") {
      nested = true;
      ZTK_LOG_ERROR("inner");
    }
  };
  ZTK_LOG_ERROR("outer");
  flush();
  recorder_->onMessage = nullptr;
  EXPECT_TRUE(nested);
  EXPECT_EQ(recorder_->texts(), (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(LogFramework, AThrowingLoggerStopsNeitherTheOthersNorTheWriter) {
  class Throwing : public Logger {
   public:
    void logMessage(const Message&) override { throw std::runtime_error("broken logger"); }
    std::string loggerName() const override { return "throwing"; }
  };
  auto throwing = std::make_shared<Throwing>();
  addLogger(throwing);
  addLogger(recorder_);  // a second registration changes nothing
  ZTK_LOG_ERROR("still delivered");
  removeLogger(throwing);
  EXPECT_EQ(recorder_->texts(), (std::vector<std::string>{"still delivered"}));
}

}  // namespace
}  // namespace ztk::platform::log
