#pragma once

#include <string>

#include "Platform/Device/Device.h"

namespace ztk::test {

// A device whose facts a test sets.
class FakeDevice final : public platform::Device {
 public:
  std::string modelName = "x86_64";
  std::string version = "6.1.0";
  platform::UserInterfaceIdiom idiom = platform::UserInterfaceIdiom::Phone;
  platform::LocaleCodes locale{"en", "US"};

  std::string model() const override { return modelName; }
  std::string systemVersion() const override { return version; }
  platform::UserInterfaceIdiom userInterfaceIdiom() const override { return idiom; }
  platform::LocaleCodes currentLocale() const override { return locale; }
};

}  // namespace ztk::test
