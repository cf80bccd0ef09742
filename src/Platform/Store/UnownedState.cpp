#include "Platform/Store/UnownedState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <system_error>

#include "Platform/Log/Log.h"
#include "Platform/Otel/DiskQueue.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/PrivateDirectory.h"
#include "Platform/Store/SecretServiceKeychain.h"

namespace ztk::platform {
namespace {

namespace fs = std::filesystem;

enum class Found { Missing, OwnDirectory, Other };

// Whether `path` is a directory of this user itself, not a link to one.
Found examine(const fs::path& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return Found::Missing;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() ? Found::OwnDirectory : Found::Other;
}

bool enterable(const fs::path& path, const char* what) {
  switch (examine(path)) {
    case Found::Missing:
      return false;
    case Found::OwnDirectory:
      return true;
    case Found::Other:
      break;
  }
  ZTK_LOG_WARN("The {} of before per-application state in '{}' is not a folder of this user; it is left alone", what,
               path.string());
  return false;
}

void removeKeychainState(const fs::path& directory, bool secretService) {
  // The lock orders this with a process of before in the middle of a write, to the file or to
  // the Secret Service. It is only tried: any program of the user can hold it for as long as
  // it likes, and the reset runs on the host's main queue. While it is held, the state stays
  // for a later reset.
  std::optional<PrivateDirectory> folder;
  std::optional<PrivateDirectory::Lock> lock;
  if (enterable(directory, "keychain folder")) folder = PrivateDirectory::open(directory);
  if (folder) {
    bool held = false;
    if (auto taken = folder->tryLock(FileKeychain::LockName, held)) lock.emplace(std::move(*taken));
    if (held) {
      ZTK_LOG_INFO(
          "Another process holds the keychain lock of before per-application state in '{}'; its keychain file "
          "and Secret Service items stay until a later reset",
          directory.string());
      return;
    }
  }
  if (secretService) {
    if (std::size_t removed = SecretServiceKeychain::removeItemsOfNoApplication(); removed > 0) {
      ZTK_LOG_INFO("Removed {} Secret Service items of the SDK that no application owns", removed);
    }
  }
  if (folder && folder->remove(FileKeychain::FileName)) {
    ZTK_LOG_INFO("Removed the keychain file that every application shared, in '{}'", directory.string());
  }
}

void removeTelemetryQueue(const fs::path& directory) {
  if (!enterable(directory, "telemetry queue")) return;
  const fs::path signals = directory / "signals";
  if (examine(signals) == Found::OwnDirectory && !otel::DiskQueue::removeFolder(signals)) {
    ZTK_LOG_INFO("Telemetry files of before per-application state in '{}' are in use; the next reset removes them",
                 signals.string());
    return;
  }
  ::rmdir(directory.c_str());  // only when nothing else is left in it
}

void removeWebViewsFolders(const fs::path& directory) {
  if (!enterable(directory, "web views' folder")) return;
  std::error_code ec;
  fs::remove_all(directory, ec);  // links inside are removed, never followed
  if (ec) {
    ZTK_LOG_WARN("Could not remove the web views' folders of before per-application state in '{}': {}",
                 directory.string(), ec.message());
  }
}

}  // namespace

UnownedStateLocations UnownedStateLocations::defaults() {
  UnownedStateLocations where;
  if (auto data = userDataDirectory(); !data.empty()) where.keychainDirectory = data / "ZandrelTetherKit";
  if (auto caches = userCacheDirectory(); !caches.empty()) {
    where.telemetryDirectory = caches / "ztk_otel";
    where.webViewsDirectory = caches / "ztk_webkit";
  }
  return where;
}

void removeUnownedState(const UnownedStateLocations& where, bool secretService) {
  try {
    removeKeychainState(where.keychainDirectory, secretService);
    removeTelemetryQueue(where.telemetryDirectory);
    removeWebViewsFolders(where.webViewsDirectory);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("Removing the SDK's state that no application owns failed: {}", e.what());
  }
}

}  // namespace ztk::platform
