#include "Platform/Bundle/HostBundle.h"

#include <fstream>

#include "Platform/Log/Log.h"

namespace ztk::platform {
namespace {

std::optional<std::string> bundleIdentifier(const Json& info) {
  if (!info.is_object()) return std::nullopt;
  auto it = info.find("CFBundleIdentifier");
  if (it == info.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

HostBundle& HostBundle::shared() {
  static HostBundle* bundle = new HostBundle();  // never destroyed, like the other singletons
  return *bundle;
}

bool HostBundle::loadInfoDictionary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  Json dictionary = Json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!dictionary.is_object()) return false;
  setInfoDictionary(std::move(dictionary));
  return true;
}

void HostBundle::setInfoDictionary(Json dictionary) {
  std::optional<std::string> kept;
  {
    std::lock_guard lock(mutex_);
    info_ = dictionary.is_object() ? std::move(dictionary) : Json(nullptr);
    if (!stateIdentifierFixed_ || bundleIdentifier(info_) == stateIdentifier_) return;
    kept = stateIdentifier_ ? "'" + *stateIdentifier_ + "'" : std::string("its executable's name");
  }
  // Logged outside the lock: the log may reach the host's delegate.
  ZTK_LOG_WARN(
      "The host's bundle identifier changed after the SDK's stores were opened; this process keeps the state "
      "of {}. Give the info dictionary before the first Connect::shared()",
      *kept);
}

std::optional<std::string> HostBundle::stateIdentifier() {
  std::lock_guard lock(mutex_);
  if (!stateIdentifierFixed_) {
    stateIdentifierFixed_ = true;
    stateIdentifier_ = bundleIdentifier(info_);
  }
  return stateIdentifier_;
}

Json HostBundle::infoDictionary() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void HostBundle::setLocalizedStrings(std::map<std::string, std::string> strings) {
  std::lock_guard lock(mutex_);
  strings_ = std::move(strings);
}

std::string HostBundle::localizedString(const std::string& key, const std::string& defaultValue) const {
  std::lock_guard lock(mutex_);
  if (auto it = strings_.find(key); it != strings_.end()) return it->second;
  return defaultValue.empty() ? key : defaultValue;
}

}  // namespace ztk::platform
