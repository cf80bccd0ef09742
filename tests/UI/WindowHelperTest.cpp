#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/WindowHelper.h"
#include "support/MainQueuePump.h"
#include "support/RecordingUI.h"

namespace ztk::detail {
namespace {

using platform::ui::Scene;
using platform::ui::ViewController;
using platform::ui::Window;
using test::pumpPending;
using test::ScopedRecordingUI;

std::shared_ptr<Window> windowWithKey(bool key) {
  auto window = std::make_shared<Window>();
  window->setKeyWindow(key);
  return window;
}

std::shared_ptr<ViewController> screenNamed(const std::string& name) {
  auto screen = std::make_shared<ViewController>();
  screen->view()->setIdentifier(name);
  return screen;
}

TEST(WindowHelper, KeyWindowOfTheApplicationThenOfTheScenes) {
  ScopedRecordingUI ui;
  auto appKey = ui.window();
  auto early = windowWithKey(true);
  auto late = windowWithKey(true);
  auto plain = windowWithKey(false);
  const Scene foregroundEarly{Scene::ActivationState::ForegroundActive, true, {early}};
  const Scene foregroundLate{Scene::ActivationState::ForegroundInactive, true, {plain, late}};
  const Scene background{Scene::ActivationState::Background, true, {windowWithKey(true)}};

  struct Case {
    const char* name;
    std::shared_ptr<Window> applicationKey;
    std::vector<Scene> scenes;
    std::string version;
    std::shared_ptr<Window> expected;
  };
  const std::vector<Case> cases = {
      {"the application's key window wins", appKey, {foregroundEarly}, "17.0", appKey},
      {"the later scene's key window", nullptr, {foregroundEarly, foregroundLate}, "17.0", late},
      {"on an older system the windows are searched last to first", nullptr, {foregroundLate}, "14.2", late},
      {"background scenes are not looked at", nullptr, {background}, "17.0", nullptr},
      {"no scenes", nullptr, {}, "17.0", nullptr},
  };
  for (const auto& c : cases) {
    ui->applicationKeyWindow = c.applicationKey;
    ui->scenes = c.scenes;
    ui->version = c.version;
    EXPECT_EQ(WindowHelper::getKeyWindow(), c.expected) << c.name;
  }
}

TEST(WindowHelper, ThePresentedScreenIsTheLastOfTheChain) {
  ScopedRecordingUI ui;
  EXPECT_EQ(WindowHelper::getPresentedViewController(), ui.window()->rootViewController());
  auto first = screenNamed("first");
  auto second = screenNamed("second");
  ui.window()->rootViewController()->present(first, false, nullptr);
  first->present(second, false, nullptr);
  pumpPending();
  EXPECT_EQ(WindowHelper::getPresentedViewController(), second);
  ui->applicationKeyWindow = nullptr;
  ui->scenes.clear();
  EXPECT_EQ(WindowHelper::getPresentedViewController(), nullptr);
}

TEST(WindowHelper, PresentRunsRemovalThenCompletionAfterTheTransition) {
  ScopedRecordingUI ui;
  std::vector<std::string> order;
  auto screen = screenNamed("screen");
  WindowHelper::presentViewController(
      screen, ui.window()->rootViewController(), [&] { order.push_back("remove"); }, true,
      [&] { order.push_back("completion"); });
  EXPECT_TRUE(order.empty());  // not before the screen is shown
  pumpPending();
  EXPECT_EQ(order, (std::vector<std::string>{"remove", "completion"}));
  EXPECT_EQ(screen->presentingViewController(), ui.window()->rootViewController().get());

  order.clear();
  auto orphan = screenNamed("orphan");
  WindowHelper::presentViewController(
      orphan, nullptr, [&] { order.push_back("remove"); }, true, [&] { order.push_back("completion"); });
  EXPECT_EQ(order, (std::vector<std::string>{"remove", "completion"}));  // at once, nothing presented
  EXPECT_EQ(orphan->presentingViewController(), nullptr);
}

TEST(WindowHelper, DismissingNoneRunsBothAtOnceAndAScreenOnlyTheCompletion) {
  ScopedRecordingUI ui;
  std::vector<std::string> order;
  WindowHelper::dismissViewController(
      nullptr, [&] { order.push_back("remove"); }, false, [&] { order.push_back("completion"); });
  EXPECT_EQ(order, (std::vector<std::string>{"remove", "completion"}));

  order.clear();
  auto screen = screenNamed("screen");
  ui.window()->rootViewController()->present(screen, false, nullptr);
  pumpPending();
  WindowHelper::dismissViewController(
      screen, [&] { order.push_back("remove"); }, false, [&] { order.push_back("completion"); });
  pumpPending();
  EXPECT_EQ(order, (std::vector<std::string>{"completion"}));
  EXPECT_EQ(ui.window()->rootViewController()->presentedViewController(), nullptr);
}

TEST(WindowHelper, TheSnapshotStaysOverTheWindowUntilRemovedOnce) {
  ScopedRecordingUI ui;
  auto screen = screenNamed("signin");
  ui.window()->rootViewController()->present(screen, true, nullptr);
  pumpPending();
  WindowHelper::RemoveSnapshot remove;
  bool called = false;
  WindowHelper::snapshotAndDismissViewController(screen, false, [&](WindowHelper::RemoveSnapshot r) {
    called = true;
    remove = std::move(r);
  });
  ASSERT_EQ(ui.window()->overlayView()->subviews().size(), 1u);  // laid before the dismissal ends
  pumpPending();
  ASSERT_TRUE(called);
  ASSERT_TRUE(remove);
  auto* snapshot = dynamic_cast<platform::ui::SnapshotView*>(ui.window()->overlayView()->subviews()[0].get());
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->source(), "signin");
  EXPECT_EQ(ui.window()->rootViewController()->presentedViewController(), nullptr);

  // The next screen is presented behind the snapshot, which goes once it is shown.
  auto next = screenNamed("profiles");
  WindowHelper::presentViewController(next, ui.window()->rootViewController(), remove, false, nullptr);
  EXPECT_EQ(ui.window()->overlayView()->subviews().size(), 1u);
  pumpPending();
  EXPECT_TRUE(ui.window()->overlayView()->subviews().empty());
  remove();  // a second run does nothing
  EXPECT_TRUE(ui.window()->overlayView()->subviews().empty());
}

TEST(WindowHelper, WithoutAScreenOrASnapshotTheCompletionGetsNoRemoval) {
  ScopedRecordingUI ui;
  for (bool withScreen : {false, true}) {
    std::shared_ptr<ViewController> screen;
    if (withScreen) {
      ui->snapshotsAvailable = false;
      screen = screenNamed("screen");
      ui.window()->rootViewController()->present(screen, false, nullptr);
      pumpPending();
    }
    int calls = 0;
    bool hadRemoval = true;
    WindowHelper::snapshotAndDismissViewController(screen, false, [&](WindowHelper::RemoveSnapshot r) {
      ++calls;
      hadRemoval = static_cast<bool>(r);
    });
    pumpPending();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hadRemoval);
    EXPECT_TRUE(ui.window()->overlayView()->subviews().empty());
  }
}

}  // namespace
}  // namespace ztk::detail
