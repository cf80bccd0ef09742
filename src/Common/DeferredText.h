#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ztk::detail {

// A text that may still be being worked out when it is handed over: given as it is, or as a
// source that the first get() asks (on the thread that calls it; concurrent callers wait for
// that answer). Every get() gives the same text. Copies share it.
class DeferredText {
 public:
  DeferredText() : DeferredText(std::string()) {}
  DeferredText(std::string text) : state_(std::make_shared<State>()) {  // NOLINT: a text is a given value
    state_->text = std::move(text);
  }
  DeferredText(const char* text) : DeferredText(std::string(text)) {}  // NOLINT: as above
  explicit DeferredText(std::function<std::string()> source) : state_(std::make_shared<State>()) {
    state_->source = std::move(source);
  }

  const std::string& get() const {
    // Without a source the text was given: the call has nothing to do.
    std::call_once(state_->once, [this] {
      if (state_->source) state_->text = state_->source();
      state_->source = nullptr;
    });
    return state_->text;
  }

 private:
  struct State {
    std::once_flag once;
    std::function<std::string()> source;
    std::string text;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ztk::detail
