#include "Common/JSError.h"

namespace ztk::detail {

namespace {

std::optional<std::string> textAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::shared_ptr<JSError> JSError::loadFromDictionary(const Json& value) { return load(value, 0); }

std::shared_ptr<JSError> JSError::load(const Json& value, int depth) {
  if (!value.is_object() || textAt(value, "_type") != "error") return nullptr;
  auto record = std::make_shared<JSError>();
  record->type_ = "error";
  record->name_ = textAt(value, "name");
  record->message_ = textAt(value, "message");
  record->stack_ = textAt(value, "stack");
  if (depth < maxCauseDepth) {
    if (auto cause = value.find("cause"); cause != value.end()) record->cause_ = load(*cause, depth + 1);
  }
  return record;
}

Json JSError::toDictionary() const { return toDictionary(0); }

Json JSError::toDictionary(int depth) const {
  return Json{{"_type", "error"},
              {"name", textOrNull(name_)},
              {"message", textOrNull(message_)},
              {"stack", textOrNull(stack_)},
              {"cause", cause_ && depth < maxCauseDepth ? cause_->toDictionary(depth + 1) : Json(nullptr)}};
}

std::shared_ptr<JSError> JSError::createFromException(const std::exception* exception) {
  if (exception == nullptr) return nullptr;
  if (const auto* carrier = dynamic_cast<const JSException*>(exception)) return carrier->error();
  auto record = std::make_shared<JSError>();
  record->type_ = "error";
  record->name_ = "Error";
  // C++ exceptions carry no call stack; the stack is the empty join of no frames.
  record->stack_ = "";
  if (const auto* sdkException = dynamic_cast<const Exception*>(exception)) {
    record->message_ = sdkException->reason();
    if (auto cause = sdkException->userInfo().find("cause"); cause != sdkException->userInfo().end()) {
      if (const auto* error = std::any_cast<std::shared_ptr<JSError>>(&cause->second)) record->cause_ = *error;
    }
  } else {
    record->message_ = exception->what();
  }
  return record;
}

JSException::JSException(std::shared_ptr<JSError> error)
    : Exception("JSException", error && error->message() ? *error->message() : std::string()),
      error_(std::move(error)) {}

}  // namespace ztk::detail
