// The telemetry queue of a host application is its own: two applications of one user, each
// in a process of its own over the same caches folder, never send each other's batches.
#include <stdlib.h>

#include <functional>
#include <string>

#include "Platform/Store/HostApplication.h"
#include "Telemetry/TelemetryFixture.h"
#include "support/ChildProcess.h"

using namespace ztk::detail;

namespace {

// Runs `work` in a new process of the application `bundleIdentifier` whose caches folder is
// `caches`, and gives back what it answered.
std::string inApplication(const std::string& bundleIdentifier, const std::filesystem::path& caches,
                          const std::function<std::string()>& work) {
  return ztk::test::answerFromChild([&] {
    ::setenv("XDG_CACHE_HOME", caches.c_str(), 1);
    auto& bundle = ztk::platform::HostBundle::shared();
    bundle.setInfoDictionary({{"CFBundleIdentifier", bundleIdentifier}});
    return bundle.stateIdentifier() == bundleIdentifier ? work() : "error: the identity was taken earlier";
  });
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

TEST_F(TelemetryFixture, EachApplicationSendsOnlyItsOwnQueue) {
  const auto caches = folder_ / "user-caches";
  const auto sendSpan = [&](const char* name) {
    return [this, name] {
      auto settings = TelemetryService::Settings::defaults();
      settings.baseUrl = receiver_.url("");
      auto service = std::make_unique<TelemetryService>(std::move(settings));
      service->createSpan(name)->end();
      service->flush();
      return std::string("sent");
    };
  };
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
  const std::string folder = inApplication("com.example.one", caches, [] {
    auto made = TelemetryService::createPersistenceFolder(std::nullopt);
    return made ? made->string() : std::string("none");
  });
  EXPECT_EQ(folder, folderOne.string());
}
