#pragma once

#include <memory>
#include <string>

#include "Platform/UI/View.h"

namespace ztk::detail {

// The "preparing" view of the sign-in screen: black, covering the page area, with the
// preparing animation (the nine bundle frames forth and back, 3.2 s a cycle) and the
// localized "preparing" text for the service's name below it. Hidden until it animates.
// Main queue only.
class ChannelLoginLoading : public platform::ui::View {
 public:
  static constexpr double kCycleSeconds = 3.2;

  ChannelLoginLoading();
  explicit ChannelLoginLoading(const std::string& channelName);

  const std::shared_ptr<platform::ui::Label>& loadingTextLabel() const { return loadingTextLabel_; }
  const std::shared_ptr<platform::ui::ImageView>& preparingImage() const { return preparingImage_; }

  // Starts the animation, then shows the view; stopAnimating hides it, then stops.
  void startAnimating();
  void stopAnimating();

 private:
  void setupPreparingImage();
  void setupText();

  std::shared_ptr<platform::ui::Label> loadingTextLabel_;
  std::shared_ptr<platform::ui::ImageView> preparingImage_;
};

}  // namespace ztk::detail
