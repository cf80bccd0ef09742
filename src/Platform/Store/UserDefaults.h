#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Store/PrivateDirectory.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

// Small typed values that outlive the process: one JSON object in the file
// "user-defaults.json" of a private directory. Values are kept in memory once read;
// synchronize() writes them out by atomic replace. Safe to use from any thread.
//
// Processes of one application share the file: synchronize() holds a lock across processes, reads
// the file as it is then and writes it back with the keys this process set since its last
// synchronize() on top, so a key another process wrote meanwhile is kept.
//
// Reads follow one rule for every kind: a boolean is also the number 1 or 0.
// - stringValue: a text; a number as its decimal text; anything else the empty text.
// - boolValue: a boolean; a number is true unless 0; anything else false.
// - integerValue: a number (fractions cut off, limited to the 64-bit range); else 0.
// A file that is not a JSON object, is larger than MaxFileBytes or nests deeper than the
// decoder's bound is moved aside and logged, and the values start empty.
// A file that cannot be read at all is never overwritten: changes then stay in memory.
class UserDefaults {
 public:
  // The default directory is the host application's folder in the user's config directory
  // (HostApplication.h).
  static std::filesystem::path defaultDirectory();
  // The process's defaults in the default directory.
  static std::shared_ptr<UserDefaults> standard();

  explicit UserDefaults(std::filesystem::path directory = defaultDirectory());

  std::string stringValue(const std::string& key);
  bool boolValue(const std::string& key);
  std::int64_t integerValue(const std::string& key);

  void setString(const std::string& key, const std::string& value);
  void setBool(const std::string& key, bool value);
  void setInteger(const std::string& key, std::int64_t value);

  // Writes the values to disk now; false (logged) when they could not be written.
  bool synchronize();

  static constexpr const char* FileName = "user-defaults.json";
  static constexpr const char* LockName = "user-defaults.lock";
  static constexpr std::size_t MaxFileBytes = std::size_t{4} << 20;

  // The values of a user-defaults file, or none when it is not one. Never throws.
  static std::optional<Json> decode(std::string_view contents);

 private:
  const Json* find(const std::string& key);
  void set(const std::string& key, Json value);
  void loadLocked();
  // The file's values; an empty object when it is missing or was moved aside; none when it
  // cannot be read at all.
  std::optional<Json> readFileLocked();

  std::filesystem::path path_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool writable_ = false;
  std::optional<PrivateDirectory> directory_;
  Json values_ = Json::object();
  std::set<std::string> changed_;  // keys set since the last synchronize()
};

}  // namespace ztk::platform
