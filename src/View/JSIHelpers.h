#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// What the script interfaces share: posting work to the main and the global queue, and
// reading the members of a JSON object that a page sent.
inline void onMain(std::function<void()> task) { platform::MainQueue::shared().post(std::move(task)); }
inline void onGlobal(std::function<void()> task) { platform::globalQueue()->post(std::move(task)); }

// The member under the key; none when the value is no object or has no such member.
inline const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The text member under the key; none when it is missing or is no text.
inline std::optional<std::string> textMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace ztk::detail
