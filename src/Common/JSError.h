#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Exception.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// A script error as page scripts exchange it: {"_type": "error", "name", "message",
// "stack", "cause"}, the cause a nested record of the same form. Every field is optional.
// The cause chain comes from page scripts, which are outside input, so it is read and
// written to at most maxCauseDepth nested causes; deeper causes are dropped (this also
// ends a chain that a caller has made circular).
class JSError {
 public:
  static constexpr int maxCauseDepth = 32;

  // A record only for an object whose "_type" is exactly the text "error"; texts of other
  // types read as absent fields, a cause that is not such an object as no cause.
  static std::shared_ptr<JSError> loadFromDictionary(const Json& value);
  // The five keys; "_type" is always "error", an absent field is JSON null.
  Json toDictionary() const;
  // The record an exception carries (JSException), or a new one made of its reason:
  // name "Error", the reason as message, an empty stack, and the exception's user-info
  // entry "cause" when that is a JSError. Null for no exception.
  static std::shared_ptr<JSError> createFromException(const std::exception* exception);

  const std::optional<std::string>& type() const { return type_; }
  void setType(std::optional<std::string> v) { type_ = std::move(v); }
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> v) { name_ = std::move(v); }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> v) { message_ = std::move(v); }
  const std::optional<std::string>& stack() const { return stack_; }
  void setStack(std::optional<std::string> v) { stack_ = std::move(v); }
  const std::shared_ptr<JSError>& cause() const { return cause_; }
  void setCause(std::shared_ptr<JSError> v) { cause_ = std::move(v); }

 private:
  static std::shared_ptr<JSError> load(const Json& value, int depth);
  Json toDictionary(int depth) const;

  std::optional<std::string> type_, name_, message_, stack_;
  std::shared_ptr<JSError> cause_;
};

// An exception that carries a script error. Its reason is the error's message.
class JSException : public Exception {
 public:
  explicit JSException(std::shared_ptr<JSError> error);
  const std::shared_ptr<JSError>& error() const { return error_; }

 private:
  std::shared_ptr<JSError> error_;
};

}  // namespace ztk::detail
