#include "View/ChannelLoginLoadingViewController.h"

namespace ztk::detail {

using namespace platform::ui;

namespace {
constexpr double kBackButtonHeight = 60;
}  // namespace

ChannelLoginLoadingViewController::ChannelLoginLoadingViewController(std::string channelName)
    : channelName_(std::move(channelName)) {
  // Touching the view loads it: the screen is built here, with the name already stored.
  view()->setBackgroundColor(Color::rgb255(0, 0, 0));
}

void ChannelLoginLoadingViewController::viewDidLoad() {
  // Back button, loading view and disclaimer one below the other in the safe area's height;
  // the button and the loading view keep to its sides, the disclaimer spans the view. The
  // loading view starts below the button's place, which the hidden button keeps.
  stack_ = std::make_shared<View>(View::Arrangement::VerticalStack);
  backArea_ = std::make_shared<View>();
  backArea_->setIdentifier("loginLoadingBackArea");
  backArea_->setLayout({.height = kBackButtonHeight});

  backButton_ = std::make_shared<Button>();
  backButton_->setIdentifier("loginLoadingBack");
  backButton_->setSymbol("chevron.backward");
  backButton_->setTintColor(Color::rgb255(255, 255, 255));
  backButton_->setHidden(true);
  // The action holds nothing: it does nothing, and the screen must not keep itself alive.
  backButton_->setAction([] {});

  privacyPolicy_ = std::make_shared<PrivacyPolicyView>();
  privacyPolicy_->setIdentifier("loginLoadingDisclaimer");

  channelLoginLoading_ = std::make_shared<ChannelLoginLoading>(channelName_);
  channelLoginLoading_->setIdentifier("loginLoadingPreparing");

  backArea_->addSubview(backButton_);
  stack_->addSubview(backArea_);
  stack_->addSubview(channelLoginLoading_);
  stack_->addSubview(privacyPolicy_);
  view()->addSubview(stack_);
  layoutInSafeArea();
  channelLoginLoading_->startAnimating();
}

void ChannelLoginLoadingViewController::viewSafeAreaInsetsDidChange() {
  if (isViewLoaded()) layoutInSafeArea();
}

void ChannelLoginLoadingViewController::layoutInSafeArea() {
  const Insets safe = safeAreaInsets();
  stack_->setLayout({.margins = {safe.top, 0, safe.bottom, 0}});
  backButton_->setLayout(
      {.width = 48, .height = kBackButtonHeight, .horizontal = Layout::Align::Start, .margins = {0, safe.left, 0, 0}});
  channelLoginLoading_->setLayout({.expand = true, .margins = {0, safe.left, 0, safe.right}});
  // The disclaimer's own margins are its text inset.
  const Window* window = this->window();
  privacyPolicy_->updateBottomInset(window ? std::optional<double>(window->safeAreaInsets().bottom) : std::nullopt);
}

}  // namespace ztk::detail
