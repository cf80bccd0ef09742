#include "Common/DeviceInfoService.h"

namespace ztk::detail {

DeviceInfoService& DeviceInfoService::shared() {
  static auto* instance = new DeviceInfoService(platform::Device::current());
  return *instance;
}

DeviceInfoService::DeviceInfoService(std::shared_ptr<const platform::Device> device) : device_(std::move(device)) {}

std::vector<std::string> DeviceInfoService::getLocales() const {
  const auto codes = device_->currentLocale();
  if (!codes.languageCode || codes.languageCode->empty()) return {};
  if (!codes.countryCode || codes.countryCode->empty()) return {*codes.languageCode};
  return {*codes.languageCode + "_" + *codes.countryCode};
}

}  // namespace ztk::detail
