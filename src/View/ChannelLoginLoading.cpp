#include "View/ChannelLoginLoading.h"

#include "Common/BundleResources.h"

namespace ztk::detail {

using platform::ui::Color;
using platform::ui::Layout;
using platform::ui::View;

ChannelLoginLoading::ChannelLoginLoading() : View(View::Arrangement::VerticalStack) {
  setupPreparingImage();
  setupText();
  setHidden(true);
  setBackgroundColor(Color{0, 0, 0, 1});
}

ChannelLoginLoading::ChannelLoginLoading(const std::string& channelName) : ChannelLoginLoading() {
  const std::string format = BundleResources::getLocalizedString(BRChannelLoginLoadingPreparing).value_or("");
  loadingTextLabel_->setText(BundleResources::fillFormat(format, channelName));
}

void ChannelLoginLoading::setupPreparingImage() {
  using Get = const BundleResources::ImagePtr& (*)();
  static constexpr Get frames[] = {&BundleResources::preparingAnimation1, &BundleResources::preparingAnimation2,
                                   &BundleResources::preparingAnimation3, &BundleResources::preparingAnimation4,
                                   &BundleResources::preparingAnimation5, &BundleResources::preparingAnimation6,
                                   &BundleResources::preparingAnimation7, &BundleResources::preparingAnimation8,
                                   &BundleResources::preparingAnimation9};
  // 1 to 9, then 8 back to 2: sixteen frames that loop without a jump.
  std::vector<std::shared_ptr<const platform::Image>> images;
  for (int i = 0; i < 9; ++i) images.push_back(frames[i]());
  for (int i = 7; i >= 1; --i) images.push_back(frames[i]());
  preparingImage_ = std::make_shared<platform::ui::ImageView>();
  preparingImage_->setAnimationImages(std::move(images), kCycleSeconds);
  preparingImage_->setContentMode(platform::ui::ImageView::ContentMode::AspectFit);
  // 230 x 109, centred, its centre 34 points above the view's: a free expanding spacer
  // above and below, the lower one taller by twice the offset.
  auto spacerTop = std::make_shared<View>();
  spacerTop->setLayout(Layout{.expand = true});
  spacerTop->setIdentifier("spacerTop");
  addSubview(spacerTop);
  preparingImage_->setLayout(Layout{.width = 230, .height = 109, .horizontal = Layout::Align::Center});
  preparingImage_->setIdentifier("preparingImage");
  addSubview(preparingImage_);
}

void ChannelLoginLoading::setupText() {
  loadingTextLabel_ = std::make_shared<platform::ui::Label>();
  loadingTextLabel_->setAlignment(platform::ui::TextAlignment::Center);
  loadingTextLabel_->setTextColor(Color{1, 1, 1, 1});
  loadingTextLabel_->setFont(20);
  loadingTextLabel_->setNumberOfLines(0);
  loadingTextLabel_->setLayout(Layout{.width = 230, .horizontal = Layout::Align::Center, .margins = {18, 0, 0, 0}});
  loadingTextLabel_->setIdentifier("loadingTextLabel");
  addSubview(loadingTextLabel_);
  auto spacerBottom = std::make_shared<View>();
  spacerBottom->setLayout(Layout{.expand = true, .margins = {2 * 34, 0, 0, 0}});
  spacerBottom->setIdentifier("spacerBottom");
  addSubview(spacerBottom);
}

void ChannelLoginLoading::startAnimating() {
  preparingImage_->startAnimating();
  setHidden(false);
}

void ChannelLoginLoading::stopAnimating() {
  setHidden(true);
  preparingImage_->stopAnimating();
}

}  // namespace ztk::detail
