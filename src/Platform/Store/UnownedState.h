#pragma once

#include <filesystem>

namespace ztk::platform {

// Where builds of the SDK that kept one state per user, shared by every host application,
// kept it. Since each application keeps its own (HostApplication.h), no application reads
// it any more; but it holds the user's remembered sign-ins (the keychain file is not
// encrypted), so a reset removes it (removeUnownedState()).
struct UnownedStateLocations {
  // "ZandrelTetherKit" in the user's data directory: the keychain file "keychain" with its
  // temporary and moved-aside copies, and the lock "keychain.lock" that ordered the writes
  // of every process of the user, to the file and to the Secret Service alike.
  std::filesystem::path keychainDirectory;
  // "ztk_otel" in the user's caches directory: the telemetry queue (its folder "signals").
  std::filesystem::path telemetryDirectory;
  // "ztk_webkit" in the user's caches directory: the web views' folders.
  std::filesystem::path webViewsDirectory;

  // The user's base directories by the XDG rule (PrivateDirectory.h); an empty path where
  // none can be known.
  static UnownedStateLocations defaults();
};

// Removes the SDK's state that no application owns, at `where`, and with `secretService`
// also the Secret Service items of the SDK's schema that name no application. Only the SDK's
// own files and items go: the folders are entered only when they are real folders of this
// user (never through a link), and other programs' items and every application's own stay.
// It takes the locks that the stores of before took, so that a process of such a build still
// running is not cut off in the middle of a write, but never waits for one: while another
// process holds the keychain lock, the keychain file and the Secret Service items of no
// application stay, as does a telemetry file another process holds, for the next reset. Nor
// does it unlock the Secret Service: an item of no application in a locked collection, which
// the service deletes only once unlocked, stays for a later reset too. Failures are logged;
// never throws.
void removeUnownedState(const UnownedStateLocations& where, bool secretService);

}  // namespace ztk::platform
