#include "ZandrelTetherKit/HostInfo.h"

#include "Platform/Bundle/HostBundle.h"

namespace ztk {

bool HostInfo::loadInfoDictionary(const std::filesystem::path& file) {
  return platform::HostBundle::shared().loadInfoDictionary(file);
}

void HostInfo::setInfoDictionary(Json dictionary) {
  platform::HostBundle::shared().setInfoDictionary(std::move(dictionary));
}

Json HostInfo::infoDictionary() { return platform::HostBundle::shared().infoDictionary(); }

}  // namespace ztk
