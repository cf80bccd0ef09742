#include "Platform/Store/FileKeychain.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>

#include "Platform/Codec/BoundedDecode.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/HostApplication.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {
namespace {

// The file is CBOR: binary-safe for the item bytes, and strict enough that a damaged file
// is found out when it is read.
constexpr int FormatVersion = 1;

bool bytesFromJson(const Json& value, std::optional<KeychainBytes>& bytes) {
  if (value.is_null()) {
    bytes.reset();
    return true;
  }
  if (!value.is_binary()) return false;
  bytes = KeychainBytes(value.get_binary().begin(), value.get_binary().end());
  return true;
}

Json itemToJson(const KeychainItem& item) {
  Json value{{"service", item.service},
             {"account", item.account},
             {"generic", bytesToJson(item.generic)},
             {"data", bytesToJson(item.data)},
             {"synchronizable", item.synchronizable},
             {"accessible", "AfterFirstUnlock"}};
  // An item that is not tagged keeps the form of before, without the list, so that a rewrite
  // of the file for another item's sake does not make its keys look like no tags at all.
  if (item.tagged) value["tags"] = item.tags;
  return value;
}

std::optional<KeychainItem> itemFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto text = [&](const char* key) { return value.contains(key) && value[key].is_string(); };
  if (!text("service") || !text("account") || !text("accessible") || !value.contains("generic") ||
      !value.contains("data") || !value.contains("synchronizable") || !value["synchronizable"].is_boolean() ||
      value["accessible"] != "AfterFirstUnlock") {
    return std::nullopt;
  }
  KeychainItem item;
  item.service = value["service"].get<std::string>();
  item.account = value["account"].get<std::string>();
  item.synchronizable = value["synchronizable"].get<bool>();
  if (!bytesFromJson(value["generic"], item.generic) || !bytesFromJson(value["data"], item.data) ||
      !tagsFromJson(value, item.tags)) {
    return std::nullopt;
  }
  item.tagged = value.contains("tags");
  return item;
}

}  // namespace

Json bytesToJson(const std::optional<KeychainBytes>& bytes) { return bytes ? Json::binary(*bytes) : Json(nullptr); }

bool tagsFromJson(const Json& record, std::set<std::string>& tags) {
  auto list = record.find("tags");
  if (list == record.end()) return true;
  if (!list->is_array()) return false;
  for (const auto& tag : *list) {
    if (!tag.is_string()) return false;
    tags.insert(tag.get<std::string>());
  }
  return true;
}

std::filesystem::path FileKeychain::defaultDirectory() { return applicationDataDirectory(); }

FileKeychain::FileKeychain(std::filesystem::path directory) : path_(std::move(directory)) {}

const PrivateDirectory* FileKeychain::directory() {
  // Opened on first use and kept; a failure is tried again by the next operation.
  if (!directory_) directory_ = PrivateDirectory::open(path_);
  return directory_ ? &*directory_ : nullptr;
}

std::optional<std::vector<KeychainItem>> FileKeychain::decode(std::string_view contents) {
  auto document = decodeBoundedCbor(std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
  if (!document || !document->is_object()) return std::nullopt;
  auto version = document->find("version");
  auto list = document->find("items");
  if (version == document->end() || *version != FormatVersion || list == document->end() || !list->is_array()) {
    return std::nullopt;
  }
  std::vector<KeychainItem> items;
  items.reserve(list->size());
  for (const auto& value : *list) {
    auto item = itemFromJson(value);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

std::string FileKeychain::encode(const std::vector<KeychainItem>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(itemToJson(item));
  std::vector<std::uint8_t> bytes = Json::to_cbor(Json{{"version", FormatVersion}, {"items", std::move(list)}});
  return std::string(bytes.begin(), bytes.end());
}

bool FileKeychain::load(const PrivateDirectory& dir, std::vector<KeychainItem>& items) {
  items.clear();
  std::string contents;
  switch (dir.read(FileName, contents, MaxFileBytes)) {
    case PrivateDirectory::ReadResult::Missing:
      return true;
    case PrivateDirectory::ReadResult::Failed:
      return false;
    case PrivateDirectory::ReadResult::Read:
      if (auto decoded = decode(contents)) {
        items = std::move(*decoded);
        return true;
      }
      break;
    case PrivateDirectory::ReadResult::TooLarge:
      break;
  }
  std::string aside = dir.moveAside(FileName);
  if (aside.empty()) return false;
  ZTK_LOG_ERROR("The keychain file in '{}' could not be read and was moved aside as '{}'; the keychain is empty",
                dir.path().string(), aside);
  return true;
}

bool FileKeychain::store(const PrivateDirectory& dir, const std::vector<KeychainItem>& items) {
  return dir.replace(FileName, encode(items));
}

bool FileKeychain::lockForOperation(const PrivateDirectory& dir, std::optional<PrivateDirectory::Lock>& lock) {
  if (held_) return true;
  if (auto taken = dir.lock(LockName)) lock.emplace(std::move(*taken));
  return lock.has_value();
}

void FileKeychain::exclusively(const std::function<void()>& body) {
  std::lock_guard guard(mutex_);
  if (held_) {  // this thread holds it already
    body();
    return;
  }
  // Without the lock, body still runs: each of its operations then fails as it would alone.
  if (const PrivateDirectory* dir = directory()) {
    if (auto taken = dir->lock(LockName)) held_.emplace(std::move(*taken));
  }
  struct Release {
    std::optional<PrivateDirectory::Lock>& held;
    ~Release() { held.reset(); }
  } release{held_};
  body();
}

KeychainStatus FileKeychain::add(const KeychainItem& item) {
  std::lock_guard guard(mutex_);
  const PrivateDirectory* dir = directory();
  if (!dir) return KeychainStatus::Failure;
  std::optional<PrivateDirectory::Lock> lock;
  std::vector<KeychainItem> items;
  if (!lockForOperation(*dir, lock) || !load(*dir, items)) return KeychainStatus::Failure;
  if (std::any_of(items.begin(), items.end(), [&](const auto& other) { return keychainSameIdentity(item, other); })) {
    return KeychainStatus::DuplicateItem;
  }
  items.push_back(item);
  return store(*dir, items) ? KeychainStatus::Success : KeychainStatus::Failure;
}

KeychainStatus FileKeychain::copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) {
  results.clear();
  std::lock_guard guard(mutex_);
  const PrivateDirectory* dir = directory();
  if (!dir) return KeychainStatus::Failure;
  std::optional<PrivateDirectory::Lock> lock;
  std::vector<KeychainItem> items;
  if (!lockForOperation(*dir, lock) || !load(*dir, items)) return KeychainStatus::Failure;
  for (auto& item : items) {
    if (!keychainQueryMatches(query, item)) continue;
    results.push_back(std::move(item));
    if (query.limit == KeychainMatchLimit::One) break;
  }
  return results.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

KeychainStatus FileKeychain::exists(const KeychainQuery& query) {
  std::vector<KeychainItem> found;
  KeychainQuery one = query;
  one.limit = KeychainMatchLimit::One;
  return copyMatching(one, found);
}

KeychainStatus FileKeychain::remove(const KeychainQuery& query) {
  std::lock_guard guard(mutex_);
  const PrivateDirectory* dir = directory();
  if (!dir) return KeychainStatus::Failure;
  std::optional<PrivateDirectory::Lock> lock;
  std::vector<KeychainItem> items;
  if (!lockForOperation(*dir, lock) || !load(*dir, items)) return KeychainStatus::Failure;
  auto removed = std::erase_if(items, [&](const auto& item) { return keychainQueryMatches(query, item); });
  if (removed == 0) return KeychainStatus::ItemNotFound;
  return store(*dir, items) ? KeychainStatus::Success : KeychainStatus::Failure;
}

}  // namespace ztk::platform
