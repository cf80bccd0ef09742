#include "Platform/Bundle/HostBundle.h"

#include <fstream>

namespace ztk::platform {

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
  std::lock_guard lock(mutex_);
  info_ = dictionary.is_object() ? std::move(dictionary) : Json(nullptr);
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
