#include "View/BusyTaskPopup.h"

#include "Common/BundleResources.h"

namespace ztk::detail {

using namespace platform::ui;

BusyTaskPopup::BusyTaskPopup(std::string statusText) : statusText_(std::move(statusText)) {}

void BusyTaskPopup::viewDidLoad() {
  view()->setBackgroundColor(Color::rgb255(0, 0, 0));
  activityIndicator_ = std::make_shared<ActivityIndicator>();
  activityIndicator_->setIdentifier("busyIndicator");
  activityIndicator_->setColor(BundleResources::getSDKMainColor());
  activityIndicator_->setHidesWhenStopped(true);
  activityIndicator_->startAnimating();
  loadingTextLabel_ = std::make_shared<Label>();
  loadingTextLabel_->setIdentifier("busyStatus");
  loadingTextLabel_->setText(statusText_);
  loadingTextLabel_->setAlignment(TextAlignment::Center);
  loadingTextLabel_->setTextColor(Color::rgb255(255, 255, 255));
  view()->addSubview(activityIndicator_);
  view()->addSubview(loadingTextLabel_);
  layoutInSafeArea();
}

void BusyTaskPopup::viewSafeAreaInsetsDidChange() {
  if (isViewLoaded()) layoutInSafeArea();
}

// Both are centred in the safe area; the text's area is 2 x 80 points shorter at the bottom,
// which puts its centre 80 points higher.
void BusyTaskPopup::layoutInSafeArea() {
  const Insets safe = safeAreaInsets();
  activityIndicator_->setLayout({.width = kIndicatorSize,
                                 .height = kIndicatorSize,
                                 .horizontal = Layout::Align::Center,
                                 .vertical = Layout::Align::Center,
                                 .margins = safe});
  Insets text = safe;
  text.bottom += 2 * kTextAboveCentre;
  loadingTextLabel_->setLayout({.horizontal = Layout::Align::Fill, .vertical = Layout::Align::Center, .margins = text});
}

}  // namespace ztk::detail
