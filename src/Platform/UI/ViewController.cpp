#include "Platform/UI/ViewController.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Gtk/GtkUIBackend.h"

namespace ztk::platform::ui {

namespace {

std::mutex& backendMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<UIBackend>& installedBackend() {
  static std::shared_ptr<UIBackend> backend;
  return backend;
}

}  // namespace

std::shared_ptr<UIBackend> UIBackend::shared() {
  {
    std::lock_guard lock(backendMutex());
    if (installedBackend()) return installedBackend();
  }
  return GtkUIBackend::shared();
}

void UIBackend::setShared(std::shared_ptr<UIBackend> backend) {
  std::lock_guard lock(backendMutex());
  installedBackend() = std::move(backend);
}

void UIBackend::attach(ViewController& presenting, std::shared_ptr<ViewController> presented) {
  presented->presenting_ = &presenting;
  presenting.presented_ = std::move(presented);
}

void UIBackend::detach(ViewController& presented) {
  if (auto* presenting = presented.presenting_) {
    presented.presenting_ = nullptr;
    if (presenting->presented_.get() == &presented) presenting->presented_.reset();
  }
}

bool isOpenableURL(const std::string& url) {
  auto lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool http = lower.rfind("http://", 0) == 0 && url.size() > 7;
  const bool https = lower.rfind("https://", 0) == 0 && url.size() > 8;
  if (!http && !https) return false;
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() { view_ = std::make_shared<View>(); }

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  if (auto* navigation = dynamic_cast<NavigationController*>(parent_)) navigation->titleDidChange();
}

ViewController& ViewController::outermostParent() {
  ViewController* screen = this;
  while (screen->parent_) screen = screen->parent_;
  return *screen;
}

void ViewController::present(std::shared_ptr<ViewController> screen, bool animated, std::function<void()> completion) {
  if (parent_) {
    // A child screen presents through the screen that holds it, as the platform does.
    if (screen.get() != &outermostParent())
      outermostParent().present(std::move(screen), animated, std::move(completion));
    return;
  }
  if (!screen || presented_ || screen->presenting_ || screen.get() == this) return;
  // A screen on its way out takes what it presents with it, so it presents nothing more.
  for (const ViewController* s = this; s; s = s->presenting_) {
    if (s->beingDismissed_) return;
  }
  UIBackend::attach(*this, screen);
  screen->view();
  UIBackend::shared()->present(*this, *screen, animated, [screen, completion = std::move(completion)] {
    screen->viewDidAppear();
    if (completion) completion();
  });
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  if (parent_) {
    // A child screen is dismissed with the screen that holds it.
    outermostParent().dismiss(animated, std::move(completion));
    return;
  }
  ViewController* target = presented_ ? presented_.get() : this;
  if (!target->presenting_) {
    // Nothing to dismiss (never shown, or already gone): the caller still hears back.
    if (completion) MainQueue::shared().post(std::move(completion));
    return;
  }
  // A screen already on its way out (itself or with a screen below it) is left to that
  // dismissal, which then answers this one too.
  for (ViewController* s = target; s; s = s->presenting_) {
    if (s->beingDismissed_) {
      if (completion) s->afterDismissal_.push_back(std::move(completion));
      return;
    }
  }
  target->beingDismissed_ = true;
  auto held = target->shared_from_this();
  UIBackend::shared()->dismiss(*target, animated, [held, completion = std::move(completion)] {
    // Whatever the dismissed screen presented goes with it.
    for (auto* top = held.get(); top->presented_;) {
      auto next = top->presented_;
      UIBackend::detach(*next);
      next->viewDidDisappear();
    }
    UIBackend::detach(*held);
    held->beingDismissed_ = false;
    held->viewDidDisappear();
    // The dismissals that waited for this one answer next, each as a task of its own (so
    // that one that throws keeps none of the others from answering).
    for (auto& waiting : std::exchange(held->afterDismissal_, {})) MainQueue::shared().post(std::move(waiting));
    if (completion) completion();
  });
}

Window* ViewController::window() const {
  const ViewController* screen = this;
  while (screen->parent_) screen = screen->parent_;
  while (screen->presenting_) screen = screen->presenting_;
  return screen->rootOf_;
}

void ViewController::addChild(std::shared_ptr<ViewController> child) {
  if (!child || child.get() == this) return;
  child->removeFromParent();
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
  if (!parent_) return;
  auto* parent = parent_;
  parent_ = nullptr;
  std::erase_if(parent->children_, [this](const auto& c) { return c.get() == this; });
}

Insets ViewController::safeAreaInsets() const {
  const Window* w = window();
  return w ? w->safeAreaInsets() : Insets{};
}

AlertController::AlertController(std::string title, std::string message) : message_(std::move(message)) {
  setTitle(std::move(title));
}

void AlertController::choose(std::size_t action) {
  if (chosen_ || action >= actions_.size()) return;
  chosen_ = true;
  auto self = std::static_pointer_cast<AlertController>(shared_from_this());
  auto handler = actions_[action].handler;
  auto run = [self, handler] {
    if (handler) handler(*self);
  };
  if (presentingViewController()) {
    dismiss(true, run);
  } else {
    MainQueue::shared().post(run);
  }
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : root_(std::move(root)) {
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setAlignment(TextAlignment::Center);
  titleLabel_->setLayout({.horizontal = Layout::Align::Center, .vertical = Layout::Align::Center});
  titleLabel_->setIdentifier("navigationTitle");
  leftButton_ = std::make_shared<Button>();
  leftButton_->setLayout({.width = 44, .horizontal = Layout::Align::Start});
  leftButton_->setIdentifier("navigationBack");
  bar_ = std::make_shared<View>();
  bar_->setLayout({.height = 44});
  bar_->addSubview(titleLabel_);
  bar_->addSubview(leftButton_);
  if (root_) addChild(root_);
  titleDidChange();
}

void NavigationController::setBarColors(Color background, Color title) {
  bar_->setBackgroundColor(background);
  titleLabel_->setTextColor(title);
}

void NavigationController::titleDidChange() { titleLabel_->setText(root_ ? root_->title() : std::string()); }

void NavigationController::loadView() {
  auto stack = std::make_shared<View>(View::Arrangement::VerticalStack);
  stack->addSubview(bar_);
  if (root_) {
    auto content = root_->view();
    auto layout = content->layout();
    layout.expand = true;
    content->setLayout(layout);
    stack->addSubview(content);
  }
  // The root's view is now ours to show.
  static_cast<ViewController&>(*this).ViewController::loadView();
  view()->addSubview(stack);
}

Window::Window(void* nativeWindow)
    : native_(nativeWindow), root_(std::make_shared<ViewController>()), overlay_(std::make_shared<View>()) {
  root_->rootOf_ = this;
  root_->view();
}

Window::~Window() {
  if (root_) root_->rootOf_ = nullptr;
}

void Window::setRootViewController(std::shared_ptr<ViewController> root) {
  if (root_) root_->rootOf_ = nullptr;
  root_ = std::move(root);
  if (root_) root_->rootOf_ = this;
}

bool Window::isKeyWindow() const { return key_; }

void Window::setSafeAreaInsets(Insets insets) {
  if (insets == insets_) return;
  insets_ = insets;
  // Every shown screen and every child inside it, parents before their children.
  std::function<void(ViewController&)> tell = [&](ViewController& screen) {
    screen.viewSafeAreaInsetsDidChange();
    const auto children = screen.children();  // a screen may change its children when told
    for (const auto& child : children) tell(*child);
  };
  for (auto screen = root_; screen; screen = screen->presentedViewController()) tell(*screen);
}

std::shared_ptr<Window> Scene::keyWindow() const {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if ((*it)->isKeyWindow()) return *it;
  }
  return nullptr;
}

}  // namespace ztk::platform::ui
