#include "Platform/Store/UserDefaults.h"

#include <cmath>
#include <limits>

#include "Platform/Codec/BoundedDecode.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/HostApplication.h"

namespace ztk::platform {

std::filesystem::path UserDefaults::defaultDirectory() { return applicationConfigDirectory(); }

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static const auto defaults = std::make_shared<UserDefaults>();
  return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path directory) : path_(std::move(directory)) {}

std::optional<Json> UserDefaults::decode(std::string_view contents) {
  auto value = parseBoundedJson(contents);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<Json> UserDefaults::readFileLocked() {
  std::string contents;
  switch (directory_->read(FileName, contents, MaxFileBytes)) {
    case PrivateDirectory::ReadResult::Failed:
      return std::nullopt;
    case PrivateDirectory::ReadResult::Missing:
      return Json::object();
    case PrivateDirectory::ReadResult::Read:
      if (auto values = decode(contents)) return values;
      break;
    case PrivateDirectory::ReadResult::TooLarge:
      break;
  }
  std::string aside = directory_->moveAside(FileName);
  if (aside.empty()) return std::nullopt;
  ZTK_LOG_ERROR("The user defaults in '{}' could not be read and were moved aside as '{}'", path_.string(), aside);
  return Json::object();
}

void UserDefaults::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  directory_ = PrivateDirectory::open(path_);
  if (!directory_) return;
  auto values = readFileLocked();
  if (!values) {
    ZTK_LOG_ERROR("The user defaults in '{}' cannot be read; changes are kept in memory only", path_.string());
    return;
  }
  values_ = std::move(*values);
  writable_ = true;
}

const Json* UserDefaults::find(const std::string& key) {
  loadLocked();
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &*it;
}

void UserDefaults::set(const std::string& key, Json value) {
  std::lock_guard guard(mutex_);
  loadLocked();
  values_[key] = std::move(value);
  changed_.insert(key);
}

std::string UserDefaults::stringValue(const std::string& key) {
  std::lock_guard guard(mutex_);
  const Json* value = find(key);
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
  if (value->is_number()) return value->dump();
  return {};
}

bool UserDefaults::boolValue(const std::string& key) {
  std::lock_guard guard(mutex_);
  const Json* value = find(key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  return false;
}

std::int64_t UserDefaults::integerValue(const std::string& key) {
  std::lock_guard guard(mutex_);
  const Json* value = find(key);
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(n);
  }
  if (value->is_number_float()) {
    double d = std::trunc(value->get<double>());
    // 2^63 is the first double outside the range; the lower end -2^63 is exact.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

void UserDefaults::setString(const std::string& key, const std::string& value) { set(key, value); }
void UserDefaults::setBool(const std::string& key, bool value) { set(key, value); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) { set(key, value); }

bool UserDefaults::synchronize() {
  std::lock_guard guard(mutex_);
  loadLocked();
  if (!directory_ || !writable_) return false;
  auto lock = directory_->lock(LockName);
  if (!lock) return false;
  // Another process may have written since this one read: start from the file as it is now.
  auto merged = readFileLocked();
  if (!merged) return false;
  for (const auto& key : changed_) (*merged)[key] = values_[key];
  // Text that is not valid UTF-8 is written with replacement characters rather than failing.
  if (!directory_->replace(FileName, merged->dump(2, ' ', false, Json::error_handler_t::replace) + "\n")) return false;
  values_ = std::move(*merged);
  changed_.clear();
  return true;
}

}  // namespace ztk::platform
