#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Device/Device.h"

namespace ztk::detail {

// The device's current locale in the form of the back-end's locale header.
class DeviceInfoService {
 public:
  static DeviceInfoService& shared();

  explicit DeviceInfoService(std::shared_ptr<const platform::Device> device);

  // One text, "language_REGION" or the language alone when the locale names no region;
  // empty when the locale names no language. Read anew on every call.
  std::vector<std::string> getLocales() const;

 private:
  std::shared_ptr<const platform::Device> device_;
};

}  // namespace ztk::detail
