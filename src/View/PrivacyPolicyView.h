#pragma once

#include "Platform/UI/View.h"

namespace ztk::detail {

// The privacy-policy disclaimer at the bottom of the SDK's screens: the strings table's
// disclaimer text, grey, centred, size 11, whose first occurrence of the "PrivacyPolicy" text
// links to the "PrivacyPolicyUrl" text (no link when the disclaimer lacks that text). Its
// text sits 15 points inside its edges; at the bottom that room shrinks by the window's
// unsafe bottom edge, never below 0. Main queue only.
class PrivacyPolicyView : public platform::ui::Label {
 public:
  static constexpr double kTextInset = 15;

  PrivacyPolicyView();

  const platform::ui::Insets& textContainerInset() const { return inset_; }
  // Recomputes the bottom inset from the bottom safe-area inset of the view's window (none
  // when it is not in a window); changes the inset only when the value differs.
  void updateBottomInset(std::optional<double> windowBottomSafeAreaInset);

 private:
  void setTextContainerInset(platform::ui::Insets inset);

  platform::ui::Insets inset_;
};

}  // namespace ztk::detail
