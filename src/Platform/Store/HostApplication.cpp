#include "Platform/Store/HostApplication.h"

#include <errno.h>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Codec/Digest.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/PrivateDirectory.h"

namespace ztk::platform {
namespace {

constexpr const char* Hex = "0123456789ABCDEF";

bool keptAsIs(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '-' || c == '_' || (c == '.' && !first);
}

// The name the program was started under, as its user sees it: the last part of its first
// argument, which the C library keeps from the start (program_invocation_short_name). Two
// programs that are links to one binary are two applications, with two names; the binary's
// own file name (/proc/self/exe) would give them one. The name is copied as the library is
// loaded, before the program could rewrite its arguments (as some do to change what ps
// shows). Only a program started without a first argument takes its file's name.
const std::string startedAs = program_invocation_short_name ? program_invocation_short_name : "";

std::string executableName() {
  if (!startedAs.empty()) return startedAs;
  std::error_code ec;
  std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  // A program whose file was replaced since it started shows as "name (deleted)".
  constexpr std::string_view Deleted = " (deleted)";
  if (name.size() > Deleted.size() && name.ends_with(Deleted)) name.resize(name.size() - Deleted.size());
  return name;
}

}  // namespace

std::string applicationKey(std::string_view identifier) {
  std::string key;
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    const char c = identifier[i];
    if (keptAsIs(c, i == 0)) {
      key += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      key += '%';
      key += Hex[byte >> 4];
      key += Hex[byte & 0xF];
    }
  }
  if (key.size() <= MaxApplicationKeyLength) return key;
  const std::string digest = sha256Hex(identifier, HexLetters::Upper);
  // The first part ends before an escape it would cut.
  std::size_t cut = MaxApplicationKeyLength - 1 - digest.size();
  if (key[cut - 1] == '%') {
    cut -= 1;
  } else if (key[cut - 2] == '%') {
    cut -= 2;
  }
  key.resize(cut);
  return key + '~' + digest;
}

HostApplication hostApplicationFor(const std::optional<std::string>& bundleIdentifier,
                                   std::string_view executableName) {
  std::string identifier = bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier
                           : executableName.empty()                       ? std::string("unnamed")
                                                                          : std::string(executableName);
  std::string key = applicationKey(identifier);
  return HostApplication{std::move(identifier), std::move(key)};
}

const HostApplication& hostApplication() {
  static const HostApplication application = [] {
    const auto bundleIdentifier = HostBundle::shared().stateIdentifier();
    auto found = hostApplicationFor(bundleIdentifier, bundleIdentifier ? std::string() : executableName());
    if (!bundleIdentifier) {
      ZTK_LOG_WARN(
          "The host's info dictionary names no bundle identifier (CFBundleIdentifier); the SDK keeps this "
          "application's state under its executable's name '{}'",
          found.identifier);
    }
    return found;
  }();
  return application;
}

std::filesystem::path applicationDirectory(const std::filesystem::path& base, const HostApplication& application) {
  if (base.empty() || application.key.empty()) return {};
  return base / "ZandrelTetherKit" / "apps" / application.key;
}

std::filesystem::path applicationDataDirectory() {
  return applicationDirectory(userDataDirectory(), hostApplication());
}
std::filesystem::path applicationConfigDirectory() {
  return applicationDirectory(userConfigDirectory(), hostApplication());
}
std::filesystem::path applicationCacheDirectory() {
  return applicationDirectory(userCacheDirectory(), hostApplication());
}

}  // namespace ztk::platform
