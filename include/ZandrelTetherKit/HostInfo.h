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
//
// The SDK keeps its state (keychain items, settings, the telemetry queue, the web views'
// folders) apart for each host application, under the bundle identifier; without one, under
// the executable's name, with a warning. The identifier is taken once, when
// Connect::shared() opens the stores, and kept for the life of the process: one given later
// is logged and does not move the state.
class ZTK_EXPORT HostInfo {
 public:
  HostInfo() = delete;

  // Reads a regular file of at most 1 MiB holding one JSON object; false, and nothing
  // changed, when it cannot. The reason (no such file, not a regular file, too large, a
  // syntax error with its line and column, not an object) is logged as a warning, which
  // reaches the SDK's logger only once Connect::shared() has been called, and each later
  // Connect::configure() logs it again until a dictionary is loaded or set.
  static bool loadInfoDictionary(const std::filesystem::path& file);
  // Anything but a JSON object clears the dictionary.
  static void setInfoDictionary(Json dictionary);
  // The dictionary, or JSON null without one.
  static Json infoDictionary();
};

}  // namespace ztk
