#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UI/ViewController.h"
#include "support/MainQueuePump.h"
#include "support/RecordingUI.h"

namespace ztk::platform::ui {
namespace {

using test::pumpPending;
using test::ScopedRecordingUI;

class Screen final : public ViewController {
 public:
  void viewDidLoad() override {
    ++loads;
    auto button = std::make_shared<Button>();
    button->setIdentifier("ok");
    button->setAction([this] { ++taps; });
    view()->addSubview(button);
  }
  void viewDidAppear() override { ++appeared; }
  void viewDidDisappear() override { ++disappeared; }
  int loads = 0, taps = 0, appeared = 0, disappeared = 0;
};

TEST(UIPort, PresentingAndDismissingFollowTheChain) {
  ScopedRecordingUI ui;
  auto root = ui.window()->rootViewController();
  auto first = std::make_shared<Screen>();
  auto second = std::make_shared<Screen>();
  int done = 0;
  root->present(first, true, [&] { ++done; });
  root->present(second, true, [&] { ++done; });  // refused: the root already presents one
  EXPECT_EQ(done, 0);
  pumpPending();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(first->loads, 1);
  EXPECT_EQ(first->appeared, 1);
  EXPECT_EQ(first->window(), ui.window().get());
  first->present(second, false, nullptr);
  pumpPending();
  EXPECT_EQ(second->window(), ui.window().get());

  // The root dismisses what it presents, and the second goes with the first. Dismissals
  // asked for while it runs start nothing more but answer after it, in the order asked.
  std::vector<std::string> answered;
  root->dismiss(false, [&] { answered.push_back("root"); });
  EXPECT_TRUE(first->isBeingDismissed());
  first->dismiss(true, [&] { answered.push_back("first"); });  // would take the second; the first is on its way
  second->dismiss(true, [&] { answered.push_back("second"); });
  root->dismiss(false, [&] { answered.push_back("root again"); });
  EXPECT_TRUE(answered.empty());
  pumpPending();
  EXPECT_EQ(answered, (std::vector<std::string>{"root", "first", "second", "root again"}));
  EXPECT_EQ(ui->transitions.size(), 3u) << "two presentations and one dismissal";
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(first->disappeared, 1);
  EXPECT_EQ(second->disappeared, 1);
  EXPECT_EQ(second->window(), nullptr);

  // Nothing left to dismiss: the caller still hears back, on a later turn.
  first->dismiss(false, [&] { answered.push_back("gone"); });
  EXPECT_EQ(answered.size(), 4u);
  pumpPending();
  EXPECT_EQ(answered.back(), "gone");
}

TEST(UIPort, AScreenOnItsWayOutPresentsNothing) {
  ScopedRecordingUI ui;
  auto root = ui.window()->rootViewController();
  auto screen = std::make_shared<Screen>();
  root->present(screen, false, nullptr);
  pumpPending();
  bool dismissed = false;
  root->dismiss(false, [&] { dismissed = true; });
  // An alert raised in the same turn, on the leaving screen or through its child, would be
  // left on screen with nothing under it.
  auto child = std::make_shared<ViewController>();
  screen->addChild(child);
  int shown = 0;
  std::vector<std::shared_ptr<AlertController>> alerts;
  for (const auto& presenter : {std::static_pointer_cast<ViewController>(screen), child}) {
    alerts.push_back(std::make_shared<AlertController>("t", "m"));
    presenter->present(alerts.back(), false, [&] { ++shown; });
    EXPECT_EQ(alerts.back()->presentingViewController(), nullptr);
  }
  pumpPending();
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(ui->shownAlert(), nullptr);
}

class InsetsScreen final : public ViewController {
 public:
  void viewSafeAreaInsetsDidChange() override { seen.push_back(safeAreaInsets()); }
  std::vector<Insets> seen;
};

TEST(UIPort, ChildScreensPresentAndAreDismissedThroughTheirOutermostParentAndSeeInsets) {
  ScopedRecordingUI ui;
  auto root = ui.window()->rootViewController();
  auto child = std::make_shared<InsetsScreen>();
  auto middle = std::make_shared<NavigationController>(std::make_shared<ViewController>());
  middle->rootViewController()->addChild(child);
  root->present(middle, false, nullptr);
  pumpPending();
  ASSERT_EQ(child->window(), ui.window().get());

  // An alert presented by the grandchild is presented by the navigation screen.
  auto alert = std::make_shared<AlertController>("t", "m");
  alert->addAction({"OK", AlertController::ActionStyle::Default, nullptr});
  int shown = 0;
  child->present(alert, true, [&] { ++shown; });
  pumpPending();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(alert->presentingViewController(), middle.get());
  EXPECT_EQ(ui->shownAlert(), alert);
  alert->choose(0);
  pumpPending();
  EXPECT_EQ(middle->presentedViewController(), nullptr);

  // Insets reach every screen inside a shown one.
  ui.window()->setSafeAreaInsets({0, 0, 34, 0});
  EXPECT_EQ(child->seen, (std::vector<Insets>{Insets{0, 0, 34, 0}}));

  // The grandchild's dismiss takes the navigation screen away.
  int dismissed = 0;
  child->dismiss(false, [&] { ++dismissed; });
  pumpPending();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(child->window(), nullptr);
}

TEST(UIPort, TapsReachOnlyVisibleButtons) {
  ScopedRecordingUI ui;
  auto screen = std::make_shared<Screen>();
  auto button = screen->view()->find<Button>("ok");
  ASSERT_TRUE(button);
  button->tap();
  EXPECT_EQ(screen->taps, 1);
  screen->view()->setHidden(true);
  button->tap();
  EXPECT_EQ(screen->taps, 1);
}

TEST(UIPort, AlertsDismissThenRunTheChosenActionOnceWithTheFieldTexts) {
  ScopedRecordingUI ui;
  auto alert = std::make_shared<AlertController>("Title", "Enter the PIN");
  alert->addTextField({.placeholder = "PIN", .secure = true, .numeric = true});
  std::vector<std::string> chosen;
  alert->addAction({"OK", AlertController::ActionStyle::Default,
                    [&](AlertController& a) { chosen.push_back("ok:" + a.textFields()[0].text); }});
  alert->addAction(
      {"Cancel", AlertController::ActionStyle::Cancel, [&](AlertController&) { chosen.push_back("cancel"); }});
  ui.window()->rootViewController()->present(alert, false, nullptr);
  pumpPending();
  ASSERT_EQ(ui->shownAlert(), alert);
  alert->textFields()[0].text = "1234";
  alert->choose(0);
  alert->choose(1);             // only the first choice counts
  EXPECT_TRUE(chosen.empty());  // after the dismissal
  pumpPending();
  EXPECT_EQ(chosen, std::vector<std::string>{"ok:1234"});
  EXPECT_EQ(ui->shownAlert(), nullptr);
}

TEST(UIPort, RowTapsAskWillSelectThenMoveTheSelection) {
  ListView list;
  list.setRows({std::make_shared<View>(), std::make_shared<View>(), std::make_shared<View>()});
  std::vector<std::size_t> selected;
  list.didSelect = [&](std::size_t row) { selected.push_back(row); };
  list.willSelect = [](std::size_t row) -> std::optional<std::size_t> {
    if (row == 2) return std::nullopt;  // refused
    return row;
  };
  list.tapRow(1);
  list.tapRow(2);
  list.tapRow(7);
  EXPECT_EQ(selected, std::vector<std::size_t>{1});
  EXPECT_EQ(list.selectedRow(), 1u);
  list.setAccessory(1, ListView::Accessory::Checkmark);
  EXPECT_EQ(list.accessory(1), ListView::Accessory::Checkmark);
  EXPECT_EQ(list.accessory(9), ListView::Accessory::None);
  list.selectRow(0, true, true);
  EXPECT_TRUE(list.scrolledToTop(0));
  list.setRows({std::make_shared<View>()});  // a reload drops the selection and marks
  EXPECT_FALSE(list.selectedRow());
  EXPECT_EQ(list.accessory(0), ListView::Accessory::None);
}

TEST(UIPort, OnlyHttpAndHttpsLinksOpen) {
  ScopedRecordingUI ui;
  struct Case {
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://example.com/privacy", true},
      {"HTTP://example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://a b", false},
      {"ftp://example.com", false},
      {"", false},
      {"https://example.com/\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UIBackend::shared()->openURL(c.url), c.opens) << c.url;
  EXPECT_EQ(ui->openedURLs, (std::vector<std::string>{"https://example.com/privacy", "HTTP://example.com"}));
}

TEST(UIPort, ImagesFromOutsideAreTakenOnlyAsPngOrJpegWithinBounds) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  EXPECT_EQ(imageFromBytes(png)->format, Image::Format::Png);
  EXPECT_EQ(imageFromBytes(jpeg)->format, Image::Format::Jpeg);
  EXPECT_EQ(imageFromBytes({'<', 's', 'v', 'g'}), nullptr);
  EXPECT_EQ(imageFromBytes({}), nullptr);
  std::vector<std::uint8_t> huge(kMaxImageBytes + 1, 0);
  std::copy(png.begin(), png.end(), huge.begin());
  EXPECT_EQ(imageFromBytes(huge), nullptr);
}

TEST(UIPort, NavigationBarFollowsTheRootsTitle) {
  auto root = std::make_shared<ViewController>();
  auto navigation = std::make_shared<NavigationController>(root);
  root->setTitle("Terms");
  EXPECT_EQ(navigation->titleLabel()->text(), "Terms");
  EXPECT_EQ(navigation->view()->find("navigationBack"), navigation->leftButton());
  EXPECT_EQ(root->parent(), navigation.get());
}

}  // namespace
}  // namespace ztk::platform::ui
