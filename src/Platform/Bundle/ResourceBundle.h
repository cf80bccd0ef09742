#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bundle/Image.h"

namespace ztk::platform {

// A folder of resources: files found by name and type, and a strings table
// ("Localizable.json", one JSON object of key to text). The SDK's own bundle is the folder
// "Resources" of the library's private folder ("ZandrelTetherKit/<SONAME number>",
// kSdkPrivateFolder) beside the shared library (or beside a program that links the SDK
// statically), found through that file's own name; it is never looked for in the working
// directory. Names given to the loaders are plain file names: a name that would reach
// outside the folder finds nothing.
// Every method may be called from any thread.
class ResourceBundle {
 public:
  explicit ResourceBundle(std::filesystem::path directory);

  // The SDK's bundle, located once; null when the library has no resources beside it.
  static const ResourceBundle* sdk();

  const std::filesystem::path& directory() const { return directory_; }

  // The path of the regular file "name.type" ("name" alone for an empty type), or none.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;
  // The file's bytes; none when it is missing or unreadable.
  std::optional<std::vector<std::uint8_t>> loadData(std::string_view name, std::string_view type) const;
  // The file as text; none when it is missing, unreadable or not valid UTF-8.
  std::optional<std::string> loadText(std::string_view name, std::string_view type) const;
  // The PNG or JPEG file of that name (with its extension); null for any other file.
  std::shared_ptr<const Image> loadImage(std::string_view fileName) const;

  // The table's text for the key. A key missing from the table gives `defaultValue`, or
  // the key itself when `defaultValue` is empty, so a missing text shows as its key.
  std::string localizedString(std::string_view key, std::string_view defaultValue = {}) const;

 private:
  const std::map<std::string, std::string, std::less<>>& strings() const;

  std::filesystem::path directory_;
  mutable std::once_flag stringsOnce_;
  mutable std::map<std::string, std::string, std::less<>> strings_;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

}  // namespace ztk::platform
