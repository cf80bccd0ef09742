#pragma once

#include <memory>
#include <string>

#include "Platform/UI/ViewController.h"

namespace ztk::detail {

// A full-screen busy screen: black, a large spinning indicator in the SDK's colour at the
// centre of the safe area and the status text, white and centred, 80 points above that
// centre. Main queue only.
class BusyTaskPopup : public platform::ui::ViewController {
 public:
  static constexpr double kTextAboveCentre = 80;
  static constexpr double kIndicatorSize = 37;  // the large indicator

  explicit BusyTaskPopup(std::string statusText);

  const std::string& statusText() const { return statusText_; }
  const std::shared_ptr<platform::ui::Label>& loadingTextLabel() const { return loadingTextLabel_; }
  const std::shared_ptr<platform::ui::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }

  void viewDidLoad() override;
  void viewSafeAreaInsetsDidChange() override;

 private:
  void layoutInSafeArea();

  std::string statusText_;
  std::shared_ptr<platform::ui::Label> loadingTextLabel_;
  std::shared_ptr<platform::ui::ActivityIndicator> activityIndicator_;
};

}  // namespace ztk::detail
