#include "Common/SharedSettings.h"

namespace ztk::detail {

SharedSettings& SharedSettings::shared() {
  static SharedSettings settings(platform::UserDefaults::standard());
  return settings;
}

SharedSettings::SharedSettings(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

std::string SharedSettings::getStringValue(const std::string& key) const { return defaults_->stringValue(key); }
bool SharedSettings::getBoolValue(const std::string& key) const { return defaults_->boolValue(key); }
std::int64_t SharedSettings::getIntValue(const std::string& key) const { return defaults_->integerValue(key); }

// A failed write is logged by the defaults; the value stays readable in this process.
void SharedSettings::setStringValue(const std::string& key, const std::string& value) {
  defaults_->setString(key, value);
  defaults_->synchronize();
}

void SharedSettings::setBoolValue(const std::string& key, bool value) {
  defaults_->setBool(key, value);
  defaults_->synchronize();
}

void SharedSettings::setIntValue(const std::string& key, std::int64_t value) {
  defaults_->setInteger(key, value);
  defaults_->synchronize();
}

}  // namespace ztk::detail
