#pragma once

#include <filesystem>

#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk {

// The host application's info dictionary: its name and version ("CFBundleName",
// "CFBundleShortVersionString", "CFBundleVersion", "CFBundleIdentifier") and the SDK's
// configuration entry "ZandrelTetherKit" (see ConnectOptions::extra()). Give it before the
// first Connect::shared(), which reads the name and version once; Connect::configure()
// reads the configuration entry at each call. Any thread.
class ZTK_EXPORT HostInfo {
 public:
  HostInfo() = delete;

  // Reads a file holding one JSON object; false, and nothing changed, when it cannot.
  static bool loadInfoDictionary(const std::filesystem::path& file);
  // Anything but a JSON object clears the dictionary.
  static void setInfoDictionary(Json dictionary);
  // The dictionary, or JSON null without one.
  static Json infoDictionary();
};

}  // namespace ztk
