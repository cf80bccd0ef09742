#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Common/DeviceInfoService.h"
#include "Common/UserAgentService.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/FakeDevice.h"
#include "support/MainQueuePump.h"
#include "support/ScriptedWebView.h"

namespace ztk::detail {
namespace {

using platform::UserInterfaceIdiom;
using test::FakeDevice;
using test::ScriptedWebView;

const Json kHostInfo = {{"CFBundleName", "Host"}, {"CFBundleShortVersionString", "2.4"}};

TEST(UserAgentService, ComposedTextByIdiom) {
  struct Case {
    UserInterfaceIdiom idiom;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {UserInterfaceIdiom::Phone, "Host/2.4 (iPhone; CPU iPhone OS 17.5)"},
      {UserInterfaceIdiom::Pad, "Host/2.4 (iPad; CPU iPad OS 17.5)"},
      {UserInterfaceIdiom::TV, "Host/2.4 (Apple TV; CPU iPhone OS 17.5)"},
      {UserInterfaceIdiom::Mac, "Host/2.4 (iPhone; CPU iPhone OS 17.5)"},
      {UserInterfaceIdiom::CarPlay, "Host/2.4 (iPhone; CPU iPhone OS 17.5)"},
      {UserInterfaceIdiom::Unspecified, "Host/2.4 (iPhone; CPU iPhone OS 17.5)"},
  };
  for (const auto& c : cases) {
    FakeDevice device;
    device.version = "17.5";
    device.idiom = c.idiom;
    EXPECT_EQ(UserAgentService(device, kHostInfo, {}).userAgent(), c.expected);
  }
}

TEST(UserAgentService, ComposedTextEdges) {
  FakeDevice device;
  device.version = "1,2,3.4";
  EXPECT_EQ(UserAgentService::composeUserAgent(device, kHostInfo), "Host/2.4 (iPhone; CPU iPhone OS 1_2_3.4)");
  EXPECT_EQ(UserAgentService::composeUserAgent(device, Json(nullptr)), "/ (iPhone; CPU iPhone OS 1_2_3.4)");
  EXPECT_EQ(UserAgentService::composeUserAgent(device, Json{{"CFBundleName", 7}}), "/ (iPhone; CPU iPhone OS 1_2_3.4)");
}

// What the throw-away web view answers: its default user agent and its script's answer.
struct Script {
  std::optional<std::string> property{};
  enum class Answer { Text, Number, Never, ThrowOnEvaluate } answer = Answer::Text;
  std::string text{};
  bool throwOnProperty = false;
  std::shared_ptr<platform::ManualClock> clock{};  // moved past the limit when the script never answers
  std::shared_ptr<ScriptedWebView> view{};
};

std::shared_ptr<ScriptedWebView> makeView(Script& script) {
  auto view = std::make_shared<ScriptedWebView>(platform::WebViewConfiguration{});
  view->defaultUserAgent = script.property;
  view->userAgentThrows = script.throwOnProperty;
  view->setResponder(
      [&script](const ScriptedWebView::Evaluation& evaluation) -> std::optional<ScriptedWebView::Answer> {
        EXPECT_EQ(evaluation.script, "navigator.userAgent");
        using Answer = Script::Answer;
        switch (script.answer) {
          case Answer::Text:
            return ScriptedWebView::Answer{Json(script.text)};
          case Answer::Number:
            return ScriptedWebView::Answer{Json(42)};
          case Answer::Never: {
            auto clock = script.clock;
            platform::MainQueue::shared().post([clock] { clock->advance(std::chrono::seconds(7)); });
            return std::nullopt;
          }
          case Answer::ThrowOnEvaluate:
            throw std::runtime_error("no page");
        }
        return std::nullopt;
      });
  script.view = view;
  return view;
}

class UserAgentWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override { previousClock_ = platform::MainQueue::shared().clock(); }
  void TearDown() override { platform::MainQueue::shared().setClock(previousClock_); }

  std::string userAgentWith(Script& script) {
    FakeDevice device;
    device.version = "17.5";
    return UserAgentService(device, kHostInfo, [&] { return makeView(script); }).userAgent();
  }
  static std::size_t evaluations(const Script& script) { return script.view->evaluations().size(); }

  std::shared_ptr<platform::Clock> previousClock_;
};

// The engine's default, known without a view, is the answer and no view is made for it; a
// throw-away view only when the engine cannot tell it.
TEST_F(UserAgentWebViewTest, TheEnginesDefaultNeedsNoView) {
  struct Case {
    std::optional<std::string> engine;
    std::string expected;
    int views;
  };
  const std::vector<Case> cases = {
      {"Engine/2.0", "Engine/2.0", 0},
      {std::nullopt, "View/1.0", 1},
      {"", "View/1.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine.value_or("(none)"));
    FakeDevice device;
    Script script{.property = "View/1.0"};
    int views = 0;
    const UserAgentService service(
        device, kHostInfo,
        [&] {
          ++views;
          return makeView(script);
        },
        [&] { return c.engine; });
    EXPECT_EQ(service.userAgent(), c.expected);
    EXPECT_EQ(views, c.views);
  }

  // As the shared service is made: over the engine, which tells its default.
  auto engine = std::make_shared<test::ScriptedWebEngine>();
  engine->userAgent = "Engine/3.0";
  FakeDevice device;
  EXPECT_EQ(UserAgentService::fromEngine(device, kHostInfo, engine).userAgent(), "Engine/3.0");
  EXPECT_TRUE(engine->views.empty());
  // With a lookup elsewhere, the engine is not asked here.
  engine->userAgentsTold = 0;
  engine->lookup = [] { return std::optional<std::string>("Elsewhere/3.0"); };
  EXPECT_EQ(UserAgentService::fromEngine(device, kHostInfo, engine).userAgent(), "Elsewhere/3.0");
  EXPECT_EQ(engine->userAgentsTold, 0);
  EXPECT_TRUE(engine->views.empty());
}

TEST_F(UserAgentWebViewTest, TheEnginesDefaultNeedsNoScript) {
  Script script{.property = "Engine/1.0"};
  EXPECT_EQ(userAgentWith(script), "Engine/1.0");
  EXPECT_EQ(evaluations(script), 0u);
}

TEST_F(UserAgentWebViewTest, TheScriptAnswersWhenTheDefaultIsEmpty) {
  for (std::optional<std::string> property : {std::optional<std::string>(), std::optional<std::string>("")}) {
    Script script{.property = property, .text = "Navigator/2.0"};
    EXPECT_EQ(userAgentWith(script), "Navigator/2.0");
    EXPECT_EQ(evaluations(script), 1u);
  }
}

TEST_F(UserAgentWebViewTest, FallsBackToTheComposedText) {
  const std::string composed = "Host/2.4 (iPhone; CPU iPhone OS 17.5)";
  Script number{.answer = Script::Answer::Number};
  EXPECT_EQ(userAgentWith(number), composed);
  Script empty{.answer = Script::Answer::Text, .text = ""};
  EXPECT_EQ(userAgentWith(empty), composed);

  // A script that never answers: the wait ends once the main queue's clock passes the limit.
  auto clock = std::make_shared<platform::ManualClock>();
  platform::MainQueue::shared().setClock(clock);
  Script never{.answer = Script::Answer::Never, .clock = clock};
  EXPECT_EQ(userAgentWith(never), composed);
  EXPECT_EQ(evaluations(never), 1u);
}

TEST_F(UserAgentWebViewTest, AFailingEngineEndsWithWhatWasObtained) {
  Script throwing{.throwOnProperty = true};
  EXPECT_EQ(userAgentWith(throwing), "");
  Script throwingScript{.answer = Script::Answer::ThrowOnEvaluate};
  EXPECT_EQ(userAgentWith(throwingScript), "");

  FakeDevice device;
  EXPECT_EQ(UserAgentService(device, kHostInfo,
                             []() -> std::shared_ptr<platform::WebView> { throw std::runtime_error("no display"); })
                .userAgent(),
            "");
  Script unused{.property = "View/1.0"};
  EXPECT_EQ(UserAgentService(
                device, kHostInfo, [&] { return makeView(unused); },
                []() -> std::optional<std::string> { throw std::runtime_error("engine gone"); })
                .userAgent(),
            "");
  EXPECT_FALSE(unused.view) << "a failing engine ends the computation before any view is made";
}

// A door that a lookup waits at until the test opens it.
class Door {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void waitUntilOpen() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The engine's default worked out elsewhere (a process of the engine's own): the service is
// made without waiting for it, and the ways of this process serve only when it fails.
class UserAgentLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainQueue::shared().bindToCurrentThread(); }

  UserAgentService::EngineUserAgent engine() {
    return [this] {
      ++engineAsked;
      return std::optional<std::string>("Engine/2.0");
    };
  }
  UserAgentService::WebViewFactory noView() {
    return [this]() -> std::shared_ptr<platform::WebView> {
      ++views;
      return nullptr;
    };
  }

  FakeDevice device;
  std::atomic<int> engineAsked{0}, views{0};
};

TEST_F(UserAgentLookupTest, TheServiceIsMadeWithoutWaitingForTheLookup) {
  Door door;
  UserAgentService service(device, kHostInfo, noView(), engine(), [&] {
    door.waitUntilOpen();
    return std::optional<std::string>("Elsewhere/1.0");
  });
  // Made while the lookup is held: a reader elsewhere waits for its answer.
  std::string elsewhere;
  std::thread reader([&] { elsewhere = service.userAgent(); });
  door.open();
  EXPECT_EQ(service.userAgent(), "Elsewhere/1.0");
  reader.join();
  EXPECT_EQ(elsewhere, "Elsewhere/1.0");
  EXPECT_EQ(engineAsked, 0);
  EXPECT_EQ(views, 0);
}

TEST_F(UserAgentLookupTest, AFailedLookupLeavesItToTheEngineHere) {
  const std::vector<UserAgentService::UserAgentLookup> failing = {
      [] { return std::optional<std::string>(); },
      [] { return std::optional<std::string>(""); },
      []() -> std::optional<std::string> { throw std::runtime_error("no program"); },
  };
  for (std::size_t i = 0; i < failing.size(); ++i) {
    SCOPED_TRACE(i);
    engineAsked = 0;
    UserAgentService service(device, kHostInfo, noView(), engine(), failing[i]);
    EXPECT_EQ(service.userAgent(), "Engine/2.0");
    EXPECT_EQ(service.userAgent(), "Engine/2.0");
    EXPECT_EQ(engineAsked, 1);
  }
}

// After a failed lookup the main queue works the text out for a reader on another thread,
// which cannot use the engine itself.
TEST_F(UserAgentLookupTest, AReaderElsewhereGetsTheMainQueuesAnswer) {
  UserAgentService service(device, kHostInfo, noView(), engine(), [] { return std::optional<std::string>(); });
  std::string elsewhere;
  std::atomic<bool> read{false};
  std::thread reader([&] {
    elsewhere = service.userAgent();
    read = true;
  });
  EXPECT_TRUE(test::pumpUntil([&] { return read.load(); }));
  reader.join();
  EXPECT_EQ(elsewhere, "Engine/2.0");
  EXPECT_EQ(service.userAgent(), "Engine/2.0");
  EXPECT_EQ(engineAsked, 1);
}

// A lookup that never ends holds no reader for longer than the wait limit: one elsewhere
// settles for the composed text, the service's own thread asks the engine here.
TEST_F(UserAgentLookupTest, ALookupThatNeverEndsHoldsNoReader) {
  const auto limit = std::chrono::milliseconds(100);
  Door door;
  const auto stuck = [&] {
    door.waitUntilOpen();
    return std::optional<std::string>("Late/1.0");
  };
  {
    UserAgentService service(device, kHostInfo, noView(), engine(), stuck, limit);
    std::string elsewhere;
    std::thread([&] { elsewhere = service.userAgent(); }).join();
    const std::string composed = UserAgentService::composeUserAgent(device, kHostInfo);
    EXPECT_EQ(elsewhere, composed);
    EXPECT_EQ(service.userAgent(), composed);
    UserAgentService here(device, kHostInfo, noView(), engine(), stuck, limit);
    EXPECT_EQ(here.userAgent(), "Engine/2.0");
    door.open();
  }
  EXPECT_EQ(engineAsked, 1);
}

TEST(DeviceInfoService, LocaleList) {
  struct Case {
    platform::LocaleCodes codes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"de", "CH"}, {"de_CH"}}, {{"fr", std::nullopt}, {"fr"}}, {{"fr", ""}, {"fr"}}, {{std::nullopt, "US"}, {}},
      {{"", "US"}, {}},
  };
  for (const auto& c : cases) {
    auto device = std::make_shared<FakeDevice>();
    device->locale = c.codes;
    EXPECT_EQ(DeviceInfoService(device).getLocales(), c.expected);
  }
}

TEST(Device, PosixLocaleNames) {
  struct Case {
    std::string name;
    std::optional<std::string> language, country;
  };
  const std::vector<Case> cases = {
      {"de_CH.UTF-8", "de", "CH"},
      {"de_CH.UTF-8@euro", "de", "CH"},
      {"fr", "fr", std::nullopt},
      {"fr@euro", "fr", std::nullopt},
      {"es_419", "es", "419"},
      {"EN_us", "en", "US"},
      {"fil_PH", "fil", "PH"},
      {"C", "en", "US"},
      {"POSIX", "en", "US"},
      {"C.UTF-8", "en", "US"},
      {"", std::nullopt, std::nullopt},
      {"english_USA", std::nullopt, std::nullopt},
      {"de_C\r\nH", "de", std::nullopt},
      {"d\xc3\xa9_CH", std::nullopt, "CH"},
  };
  for (const auto& c : cases) {
    auto codes = platform::parsePosixLocaleName(c.name);
    EXPECT_EQ(codes.languageCode, c.language) << c.name;
    EXPECT_EQ(codes.countryCode, c.country) << c.name;
  }
}

TEST(Device, TheRealDeviceReadsUname) {
  auto device = platform::Device::current();
  EXPECT_FALSE(device->model().empty());
  EXPECT_FALSE(device->systemVersion().empty());
  EXPECT_EQ(device->userInterfaceIdiom(), UserInterfaceIdiom::Unspecified);
}

}  // namespace
}  // namespace ztk::detail
