// The telemetry queue of a host application is its own: two applications of one user, each
// in a process of its own over the same caches folder, never send each other's batches. And
// it lies where the application's other folders lie, by the one rule of the user's folders.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Store/HostApplication.h"
#include "Platform/Web/WebKit/WebKitEngine.h"
#include "Store/TempDirectory.h"
#include "Telemetry/TelemetryFixture.h"
#include "support/ChildProcess.h"

using namespace ztk::detail;

namespace {

// What the program started by the test is to do as a host application.
constexpr const char* ApplicationVariable = "ZTK_TEST_TELEMETRY_APPLICATION";
// "send <span name> <url>", "folder" or "folders"
constexpr const char* WorkVariable = "ZTK_TEST_TELEMETRY_WORK";
constexpr const char* AnswerVariable = "ZTK_TEST_TELEMETRY_ANSWER";

// Runs `work` in a new process of the application `bundleIdentifier` whose caches folder is
// `caches`, and gives back what it answered. The process is this program started afresh:
// the test's own has the receiver's threads, and a forked copy of it could not be trusted
// to do more than exec.
std::string inApplication(const std::string& bundleIdentifier, const std::filesystem::path& caches,
                          const std::string& work, std::vector<std::string> environment = {}) {
  const auto answer = caches.parent_path() / "answer";
  std::filesystem::remove(answer);
  // The entries given win over these.
  for (std::string entry :
       {"XDG_CACHE_HOME=" + caches.string(), std::string(ApplicationVariable) + "=" + bundleIdentifier,
        std::string(WorkVariable) + "=" + work, std::string(AnswerVariable) + "=" + answer.string()}) {
    const auto name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(),
                     [&](const auto& given) { return given.starts_with(name); })) {
      environment.push_back(std::move(entry));
    }
  }
  if (!ztk::test::runThisProgram("TelemetryApplicationProcess.Answers", environment)) {
    return "error: the process failed";
  }
  return ztk::test::readFile(answer);
}

std::size_t filesUnder(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    count += it->is_regular_file();
  }
  return count;
}

}  // namespace

// One host application's process, started by the test below. Skipped in any other run.
TEST(TelemetryApplicationProcess, Answers) {
  const char* application = std::getenv(ApplicationVariable);
  const char* work = std::getenv(WorkVariable);
  const char* answerFile = std::getenv(AnswerVariable);
  if (!application || !work || !answerFile) GTEST_SKIP() << "Runs only when a test starts it as a host application";
  auto& bundle = ztk::platform::HostBundle::shared();
  bundle.setInfoDictionary({{"CFBundleIdentifier", application}});
  std::string answer;
  std::istringstream words(work);
  std::string verb, spanName, url;
  words >> verb >> spanName >> url;
  if (bundle.stateIdentifier() != application) {
    answer = "error: the identity was taken earlier";
  } else if (verb == "send") {
    auto settings = TelemetryService::Settings::defaults();
    settings.baseUrl = url;
    auto service = std::make_unique<TelemetryService>(std::move(settings));
    service->createSpan(spanName)->end();
    service->flush();
    answer = "sent";
  } else if (verb == "folders") {
    // Where the queue and the web views' folder go, the one beside the other.
    auto made = TelemetryService::createPersistenceFolder(std::nullopt);
    answer = (made ? made->string() : std::string("none")) + "\n" +
             ztk::platform::WebKitEngine::websiteDataDirectory().string();
  } else {
    auto made = TelemetryService::createPersistenceFolder(std::nullopt);
    answer = made ? made->string() : std::string("none");
  }
  ztk::test::writeFile(answerFile, answer);
}

TEST_F(TelemetryFixture, EachApplicationSendsOnlyItsOwnQueue) {
  const auto caches = folder_ / "user-caches";
  const auto sendSpan = [&](const char* name) { return std::string("send ") + name + " " + receiver_.url(""); };
  // The first application's batch is refused and stays in its queue.
  receiver_.setStatus(503);
  EXPECT_EQ(inApplication("com.example.one", caches, sendSpan("one.span")), "sent");
  const auto folderOne =
      ztk::platform::applicationDirectory(caches, ztk::platform::hostApplicationFor("com.example.one", "")) /
      "ztk_otel" / "signals";
  EXPECT_GE(filesUnder(folderOne), 1u);
  const std::size_t refused = receiver_.requests().size();
  EXPECT_GE(refused, 1u);

  // The second application sends its own span, never the first one's.
  receiver_.setStatus(200);
  EXPECT_EQ(inApplication("com.example.two", caches, sendSpan("two.span")), "sent");
  const auto requests = receiver_.requests();
  bool sawTwo = false;
  for (std::size_t i = refused; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].body.find("one.span"), std::string::npos) << "another application's batch was sent";
    sawTwo = sawTwo || requests[i].body.find("two.span") != std::string::npos;
  }
  EXPECT_TRUE(sawTwo);
  EXPECT_GE(filesUnder(folderOne), 1u);

  // Without a caches folder of the settings, the queue is the application's own.
  const std::string folder = inApplication("com.example.one", caches, "folder");
  EXPECT_EQ(folder, folderOne.string());
}

// A relative XDG_CACHE_HOME is no caches folder: by the rule of the user's folders it is
// ignored, for the web views' folder as for the queue, and both go to ~/.cache. Taken as it
// is, it would put a folder wherever the host happens to run.
TEST_F(TelemetryFixture, WithARelativeCachesVariableEveryFolderGoesUnderHome) {
  const auto home = folder_ / "home";
  const auto application =
      ztk::platform::applicationDirectory(home / ".cache", ztk::platform::hostApplicationFor("com.example.one", ""));
  const std::string answer = inApplication("com.example.one", folder_ / "unused", "folders",
                                           {"XDG_CACHE_HOME=relative/cache", "HOME=" + home.string()});
  EXPECT_EQ(answer, (application / "ztk_otel" / "signals").string() + "\n" + (application / "ztk_webkit").string());
}
