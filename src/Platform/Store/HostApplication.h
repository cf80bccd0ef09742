#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ztk::platform {

// The host application whose state this process keeps. Every store of the SDK (the keychain
// items, the user defaults, the telemetry queue, the web views' folders) is kept apart per
// host application, so that two applications of one user never see each other's device
// identifier or remembered sign-in fields.
struct HostApplication {
  std::string identifier;  // the host's bundle identifier, or its executable's name
  std::string key;         // the identifier as one path component (applicationKey())

  bool operator==(const HostApplication&) const = default;
};

// An identifier as one path component, and as the Secret Service attribute of the
// application's items: letters, digits, "-", "_" and "." (but not as the first character) stay;
// every other byte, "%" included, becomes "%" and two upper-case hexadecimal digits. A longer
// result than MaxApplicationKeyLength keeps its first part and ends in "~" and a SHA-256
// digest of the whole identifier ("~" stands for itself nowhere else). So the key is never
// "." or "..", holds no "/" and no control character, and two identifiers never share one.
// Empty for an empty identifier.
inline constexpr std::size_t MaxApplicationKeyLength = 100;
std::string applicationKey(std::string_view identifier);

// The application of a bundle identifier; without one (none or empty), of the executable's
// name ("unnamed" when that is empty too).
HostApplication hostApplicationFor(const std::optional<std::string>& bundleIdentifier, std::string_view executableName);

// This process's application: the host bundle's identifier (HostBundle::stateIdentifier()),
// else, with a warning, the name the program was started under (the last part of its first
// argument, so a link to a program names an application of its own; the program file's
// name only when there is no such argument). Fixed at the first call.
const HostApplication& hostApplication();

// The folder of an application's state in one of the user's base directories:
// "ZandrelTetherKit/apps/<key>". Empty when the base or the key is.
std::filesystem::path applicationDirectory(const std::filesystem::path& base, const HostApplication& application);

// This process's application's folders in the user's data, config and caches directories,
// by the one rule of PrivateDirectory.h that every store follows (an XDG variable that holds
// a relative path is ignored); empty when the base directory cannot be known.
std::filesystem::path applicationDataDirectory();
std::filesystem::path applicationConfigDirectory();
std::filesystem::path applicationCacheDirectory();

}  // namespace ztk::platform
