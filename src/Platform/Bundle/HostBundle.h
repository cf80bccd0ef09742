#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

// The host application's bundle as the SDK sees it: its info dictionary (read from a JSON
// file the host names, or set in code) and its own localized strings (set in code). The
// SDK reads from it and never writes to it. Every method may be called from any thread.
class HostBundle {
 public:
  // The largest info dictionary file read, and the most values it may decode into: a host's
  // dictionary holds a few dozen entries.
  static constexpr std::size_t kMaxInfoDictionaryBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxInfoDictionaryValues = 100000;

  static HostBundle& shared();

  // Reads the info dictionary from a regular file holding one JSON object, within the
  // bounds above. On failure (missing, not a regular file, too large, not JSON, nested too
  // deeply, not an object) the dictionary is left as it was, the reason is logged as a
  // warning and kept (infoDictionaryProblem()), and false is returned.
  bool loadInfoDictionary(const std::filesystem::path& file);
  // Replaces the info dictionary; anything but an object clears it.
  void setInfoDictionary(Json dictionary);
  // The info dictionary: an object, or JSON null when the host has given none.
  Json infoDictionary() const;
  // Why the last loadInfoDictionary() failed, naming the file; none once a dictionary has
  // been loaded or set after it. The host may load its file before the SDK's logger reaches
  // its log delegate, so configure() says it again.
  std::optional<std::string> infoDictionaryProblem() const;

  // The bundle identifier ("CFBundleIdentifier", a non-empty text) under which the SDK keeps
  // this application's state, or none without one. Fixed at the first call, when the first
  // store opens: a dictionary given afterwards that names another identifier is logged and
  // changes nothing, so that one process never keeps the state of two applications.
  std::optional<std::string> stateIdentifier();

  void setLocalizedStrings(std::map<std::string, std::string> strings);
  // The host's text for the key; a missing key gives `defaultValue`, or the key itself
  // when `defaultValue` is empty.
  std::string localizedString(const std::string& key, const std::string& defaultValue = {}) const;

 private:
  mutable std::mutex mutex_;
  Json info_ = nullptr;
  std::optional<std::string> infoProblem_;
  bool stateIdentifierFixed_ = false;
  std::optional<std::string> stateIdentifier_;
  std::map<std::string, std::string> strings_;
};

}  // namespace ztk::platform
