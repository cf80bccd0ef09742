#include <exception>

#include "Common/BundleResources.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "View/ChannelLoginLoading.h"
#include "View/WebViewController.h"

// The sign-in screen's activity: the progress bar that creeps while a page loads, the
// spinner, and the "preparing" view shown while a login step loads, a validation runs or
// the screen closes after one.
namespace ztk::detail {

using platform::MainQueue;
using platform::Timer;
using platform::ui::Layout;

void WebViewController::setupProgressBar() {
  progressBar_ = std::make_shared<platform::ui::ProgressBar>();
  progressBar_->setIdentifier("progressBar");
  progressBar_->setTintColor(BundleResources::getSDKMainColor());
  progressBar_->setHidden(true);
  progressBar_->setLayout(Layout{.height = 2, .vertical = Layout::Align::Start});
  pageArea_->addSubview(progressBar_);
}

void WebViewController::setupActivityIndicator() {
  activityIndicator_ = std::make_shared<platform::ui::ActivityIndicator>();
  activityIndicator_->setIdentifier("activityIndicator");
  activityIndicator_->setHidesWhenStopped(true);
  activityIndicator_->setColor(BundleResources::getSDKMainColor());
  activityIndicator_->setLayout(
      Layout{.width = 37, .height = 37, .horizontal = Layout::Align::Center, .vertical = Layout::Align::Center});
  pageArea_->addSubview(activityIndicator_);
  activityIndicator_->startAnimating();
}

void WebViewController::setupChannelLoginLoading() {
  channelLoginLoading_ = std::make_shared<ChannelLoginLoading>(channelName());
  channelLoginLoading_->setIdentifier("channelLoginLoading");
  pageArea_->addSubview(channelLoginLoading_);
}

// isLoading follows the three flags; only its setter touches the loading view.
void WebViewController::setIsValidating(bool value) {
  isValidating_ = value;
  setIsLoading(isValidating_ || isLoginLoading_ || isClosingAfterValidate_);
}

void WebViewController::setIsLoginLoading(bool value) {
  isLoginLoading_ = value;
  setIsLoading(isValidating_ || isLoginLoading_ || isClosingAfterValidate_);
  if (value) {
    initLoginLoadingTimer();
  } else {
    disposeLoginLoadingTimer();
  }
}

void WebViewController::setIsClosingAfterValidate(bool value) {
  isClosingAfterValidate_ = value;
  setIsLoading(isValidating_ || isLoginLoading_ || isClosingAfterValidate_);
}

void WebViewController::setIsLoading(bool value) {
  if (value == isLoading_) return;
  isLoading_ = value;
  if (!channelLoginLoading_) return;
  if (value) {
    channelLoginLoading_->startAnimating();
  } else {
    channelLoginLoading_->stopAnimating();
  }
}

void WebViewController::startProgress() {
  try {
    ZTK_LOG_DEBUG("Starting progress");
    if (progressTimer_) progressTimer_->invalidate();
    progressTimer_ = Timer::scheduleRepeating(kProgressTick, [weak = weakSelf()](Timer&) {
      if (auto self = weak.lock()) self->progressTick();
    });
    if (progressBar_) {
      progressBar_->setHidden(false);
      progressPercentage_ = 2;
      progressBar_->setProgress(0.02, true);
    }
    if (activityIndicator_ && !activityIndicator_->isAnimating()) activityIndicator_->startAnimating();
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("failed - {}", e.what());
  }
  if (loginStartLoading_) {
    raiseProgressChanged(true);
    loginStartLoading_ = false;
  } else {
    initLoginLoadingTimer();
  }
}

void WebViewController::progressTick() {
  if (!progressBar_ || progressPercentage_ > 89) return;
  progressPercentage_ += 2;
  progressBar_->setProgress(progressPercentage_ / 100.0, true);
}

void WebViewController::stopProgress() {
  try {
    ZTK_LOG_DEBUG("Stopping progress");
    if (activityIndicator_ && activityIndicator_->isAnimating()) activityIndicator_->stopAnimating();
    if (progressTimer_) {
      progressTimer_->invalidate();
      progressTimer_.reset();
    }
    if (progressBar_ && progressPercentage_ <= 99) {
      progressPercentage_ = 100;
      progressBar_->setProgress(1.0, true);
      // The bar hides once the animation has run, unless a navigation started meanwhile.
      MainQueue::shared().post([weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || !self->progressBar_ || self->progressPercentage_ < 100) return;
        self->progressBar_->setHidden(true);
        self->progressBar_->setProgress(0, false);
      });
    }
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("failed - {}", e.what());
  }
  raiseProgressChanged(false);
  disposeLoginLoadingTimer();
}

void WebViewController::raiseProgressChanged(bool loading) {
  if (loading) {
    setIsLoginLoading(true);
    return;
  }
  // Let the page settle before the loading view goes; nothing cancels this clear.
  MainQueue::shared().postDelayed(
      [weak = weakSelf()] {
        if (auto self = weak.lock()) self->setIsLoginLoading(false);
      },
      kLoginLoadingSettle);
}

void WebViewController::initLoginLoadingTimer() {
  disposeLoginLoadingTimer();
  loginLoadingTimer_ = Timer::scheduleOnce(kLoginLoadingWatchdog, [weak = weakSelf()](Timer&) {
    if (auto self = weak.lock()) self->loginLoadingTimerTick();
  });
}

void WebViewController::disposeLoginLoadingTimer() {
  if (!loginLoadingTimer_) return;
  loginLoadingTimer_->invalidate();
  loginLoadingTimer_.reset();
}

void WebViewController::loginLoadingTimerTick() {
  ZTK_LOG_WARN("Loading progress timed out");
  if (activityIndicator_ && activityIndicator_->isAnimating()) activityIndicator_->stopAnimating();
  setIsLoginLoading(false);
  disposeLoginLoadingTimer();
}

}  // namespace ztk::detail
