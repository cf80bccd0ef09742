#include "View/PrivacyPolicyView.h"

#include <algorithm>

#include "Common/BundleResources.h"

namespace ztk::detail {

using platform::ui::Color;
using platform::ui::Insets;

PrivacyPolicyView::PrivacyPolicyView() {
  const std::string text = BundleResources::getLocalizedString(BRPrivacyPolicyDisclaimer).value_or("");
  const std::string linkText = BundleResources::getLocalizedString(BRPrivacyPolicy).value_or("");
  const std::string url = BundleResources::getLocalizedString(BRPrivacyPolicyUrl).value_or("");
  setText(text);
  if (!linkText.empty() && text.find(linkText) != std::string::npos) setLink(Link{linkText, url});
  setBackgroundColor(Color::clear());
  setTextColor(Color::rgb255(147, 147, 147));
  setLinkColor(Color::rgb255(82, 83, 232));
  setFont(11);
  setAlignment(platform::ui::TextAlignment::Center);
  setNumberOfLines(0);
  setTextContainerInset(Insets{kTextInset, kTextInset, kTextInset, kTextInset});
}

void PrivacyPolicyView::updateBottomInset(std::optional<double> windowBottomSafeAreaInset) {
  const double bottom = std::max(0.0, kTextInset - windowBottomSafeAreaInset.value_or(0));
  if (bottom == inset_.bottom) return;
  Insets inset = inset_;
  inset.bottom = bottom;
  setTextContainerInset(inset);
}

// The inset is drawn as the label's margins inside its slot of the screen.
void PrivacyPolicyView::setTextContainerInset(Insets inset) {
  inset_ = inset;
  auto layout = this->layout();
  layout.margins = inset;
  setLayout(layout);
}

}  // namespace ztk::detail
