#pragma once

#include <memory>
#include <string>

#include "Platform/UI/ViewController.h"
#include "View/ChannelLoginLoading.h"
#include "View/PrivacyPolicyView.h"

namespace ztk::detail {

// A full-screen waiting screen for a service's sign-in: black, a hidden back button at the
// top left of the safe area (touching it does nothing) whose place stays taken, the
// service's animated "preparing" view below it and the privacy disclaimer at the bottom of
// the safe area. Its view is built when it
// is made. Main queue only.
class ChannelLoginLoadingViewController : public platform::ui::ViewController {
 public:
  explicit ChannelLoginLoadingViewController(std::string channelName);

  const std::string& channelName() const { return channelName_; }
  const std::shared_ptr<platform::ui::Button>& backButton() const { return backButton_; }
  const std::shared_ptr<ChannelLoginLoading>& channelLoginLoading() const { return channelLoginLoading_; }
  const std::shared_ptr<PrivacyPolicyView>& privacyPolicy() const { return privacyPolicy_; }

  void viewDidLoad() override;
  void viewSafeAreaInsetsDidChange() override;
  void backClicked() {}

 private:
  void layoutInSafeArea();

  std::string channelName_;
  std::shared_ptr<platform::ui::View> stack_;
  // Holds the hidden button's place: a hidden view takes no room in a stack.
  std::shared_ptr<platform::ui::View> backArea_;
  std::shared_ptr<platform::ui::Button> backButton_;
  std::shared_ptr<ChannelLoginLoading> channelLoginLoading_;
  std::shared_ptr<PrivacyPolicyView> privacyPolicy_;
};

}  // namespace ztk::detail
