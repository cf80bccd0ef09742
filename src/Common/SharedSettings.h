#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Store/UserDefaults.h"

namespace ztk::detail {

// Typed access to the host application's user defaults, for small values the SDK keeps
// between runs. Every setter writes the defaults to disk at once. Safe from any thread.
// A missing key reads as the empty text, false or 0; see platform::UserDefaults for how
// values of another kind read.
class SharedSettings {
 public:
  static SharedSettings& shared();

  explicit SharedSettings(std::shared_ptr<platform::UserDefaults> defaults);

  std::string getStringValue(const std::string& key) const;
  bool getBoolValue(const std::string& key) const;
  std::int64_t getIntValue(const std::string& key) const;

  void setStringValue(const std::string& key, const std::string& value);
  void setBoolValue(const std::string& key, bool value);
  void setIntValue(const std::string& key, std::int64_t value);

 private:
  std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace ztk::detail
