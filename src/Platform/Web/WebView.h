#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

// A web view of the platform's web engine, made and used on the main thread.
class WebView {
 public:
  using EvaluationCompletion = std::function<void(std::optional<Json> value, ErrorPtr error)>;

  virtual ~WebView() = default;

  // The user agent the engine sends by default, known without loading a page; none when
  // the engine does not tell it that way.
  virtual std::optional<std::string> userAgent() const = 0;
  // Runs the script in the view's page; the completion runs once, on the main queue, with
  // the script's value or an error.
  virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) = 0;
};

}  // namespace ztk::platform
