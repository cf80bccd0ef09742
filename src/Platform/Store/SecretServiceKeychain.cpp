#include "Platform/Store/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "Platform/Codec/BoundedDecode.h"
#include "Platform/Codec/Digest.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/FileKeychain.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {
namespace {

constexpr const char* Label = "ZandrelTetherKit keychain item";
constexpr int AvailabilityTimeoutMs = 5000;
// A search by attributes is answered at once by a working service; one that does not answer
// holds its caller no longer than this.
constexpr int SearchTimeoutMs = 5000;

constexpr const char* ServiceName = "org.freedesktop.secrets";
constexpr const char* ServicePath = "/org/freedesktop/secrets";
constexpr const char* ServiceInterface = "org.freedesktop.Secret.Service";

// The SDK's schema. Every item the SDK stores carries the schema's name in the attribute that
// libsecret gives it ("xdg:schema"), and every search and deletion names it, so that no other
// program's item is ever found. The attributes are passed as they are, without libsecret's
// schema check, because a tag is an attribute the schema cannot list.
constexpr const char* SchemaAttribute = "xdg:schema";
constexpr const char* SchemaName = "org.zandrel.TetherKit.GenericPassword";
constexpr const char* ApplicationAttribute = "application";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A table of attribute texts; the strings are copied in and freed with the table.
TablePtr newTable() { return TablePtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }
void put(GHashTable* table, const char* key, const std::string& value) {
  g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
}
const char* AccessibleText = "AfterFirstUnlock";

// The attribute that marks an item with a tag: a digest of the tag under the application's
// key, so that the keyring's searchable attributes, which any program of the session reads,
// do not tell which services the user signs in to, not even to one that guesses the tags.
std::string tagAttribute(const std::string& key, const std::string& tag) {
  return "tag:" + hmacSha256Hex(key, "tag:" + tag);
}
// The value of "tagged": which key the item's tags were made with, told only to its holder.
constexpr const char* TaggedAttribute = "tagged";
std::string taggedValue(const std::string& key) { return hmacSha256Hex(key, "tagged"); }

// Whether the query asks for what only a key can name.
bool needsKey(const KeychainQuery& query) { return query.tag || query.tagged; }

// The attributes of a query; with `key` when needsKey() holds.
TablePtr queryAttributes(const std::string& application, const KeychainQuery& query,
                         const std::optional<std::string>& key) {
  TablePtr table = newTable();
  put(table.get(), SchemaAttribute, SchemaName);
  put(table.get(), ApplicationAttribute, application);
  if (query.service) put(table.get(), "service", *query.service);
  if (query.account) put(table.get(), "account", *query.account);
  if (query.accessible) put(table.get(), "accessible", AccessibleText);
  if (key && query.tag) put(table.get(), tagAttribute(*key, *query.tag).c_str(), "true");
  if (key && query.tagged) put(table.get(), TaggedAttribute, taggedValue(*key));
  put(table.get(), "synchronizable", query.synchronizable.value_or(false) ? "true" : "false");
  return table;
}

std::optional<KeychainBytes> bytesFromJson(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  return KeychainBytes(value.get_binary().begin(), value.get_binary().end());
}

constexpr const char* LockName = "keychain.lock";

void logFailure(const char* step, const GError* error) {
  ZTK_LOG_ERROR("Secret Service {} failed: {}", step, error ? error->message : "unknown error");
}

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;  // of SecretItem; null when empty

// The service's items whose attributes hold `attributes`; none, after logging that `step`
// failed, when the service could not be searched.
std::optional<ItemList> searchItems(GHashTable* attributes, SecretSearchFlags flags, const char* step) {
  GError* rawError = nullptr;
  ItemList found(secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, &rawError));
  GErrorPtr error(rawError);
  if (error) {
    logFailure(step, error.get());
    return std::nullopt;
  }
  return found;
}

// Reads one search result into an item; empty when it is not one of ours in a readable form.
// The search loaded the secrets of the unlocked items; only one it could not load is asked
// for again. Its tags are searchable when its "tagged" is `taggedByKey`, the value of the
// key in use.
std::optional<KeychainItem> readItem(SecretItem* found, const std::optional<std::string>& taggedByKey) {
  TablePtr attributes(secret_item_get_attributes(found));
  auto text = [&](const char* key) -> const char* {
    return attributes ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), key)) : nullptr;
  };
  const char* service = text("service");
  const char* account = text("account");
  const char* synchronizable = text("synchronizable");
  if (!service || !account || !synchronizable) return std::nullopt;

  ValuePtr value(secret_item_get_secret(found));
  if (!value) {
    GError* rawError = nullptr;
    value.reset(secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(found), nullptr, &rawError));
    GErrorPtr error(rawError);
    if (!value) {
      logFailure("reading a secret", error.get());
      return std::nullopt;
    }
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  auto parts = SecretServiceKeychain::decodeSecret(std::string_view(bytes ? bytes : "", bytes ? length : 0));
  if (!parts) return std::nullopt;

  KeychainItem item;
  item.service = service;
  item.account = account;
  item.synchronizable = std::string(synchronizable) == "true";
  item.generic = std::move(parts->generic);
  item.data = std::move(parts->data);
  item.tags = std::move(parts->tags);
  const char* tagged = text(TaggedAttribute);
  item.tagged = parts->tagsListed && (item.tags.empty() || (taggedByKey && tagged && *taggedByKey == tagged));
  return item;
}

}  // namespace

std::optional<SecretServiceKeychain::SecretParts> SecretServiceKeychain::decodeSecret(std::string_view secret) {
  if (secret.size() > FileKeychain::MaxFileBytes) return std::nullopt;
  auto value = decodeBoundedCbor(std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()));
  if (!value || !value->is_object()) return std::nullopt;
  auto generic = value->find("generic");
  auto data = value->find("data");
  if (generic == value->end() || data == value->end()) return std::nullopt;
  SecretParts parts{bytesFromJson(*generic), bytesFromJson(*data), {}, value->contains("tags")};
  if (!tagsFromJson(*value, parts.tags)) return std::nullopt;
  return parts;
}

std::filesystem::path SecretServiceKeychain::defaultLockDirectory() { return FileKeychain::defaultDirectory(); }

SecretServiceKeychain::SecretServiceKeychain(std::filesystem::path lockDirectory, std::string application)
    : application_(std::move(application)), lockDirectory_(std::move(lockDirectory)) {}

const PrivateDirectory* SecretServiceKeychain::directory() {
  std::string why;
  {
    std::lock_guard guard(directoryMutex_);
    if (!directory_) directory_ = PrivateDirectory::open(lockDirectory_, &why, false);
    if (directory_) return &*directory_;
  }
  noteNoTagKey(why);
  return nullptr;
}

void SecretServiceKeychain::noteNoTagKey(const std::string& why) {
  // Once in a process for each folder: the state lasts, and every call would meet it again.
  static std::mutex toldMutex;
  static std::set<std::string> told;
  {
    std::lock_guard guard(toldMutex);
    if (!told.insert(lockDirectory_.string()).second) return;
  }
  ZTK_LOG_WARN(
      "No key for the keychain's tags can be had: {}. Items are stored without searchable tags, and a check reads "
      "such an item once in this process; they are tagged again once a key can be had",
      why);
}

std::optional<std::string> SecretServiceKeychain::readTagKey(const PrivateDirectory& dir,
                                                             PrivateDirectory::ReadResult& result) {
  std::string key;
  std::string why;
  result = dir.read(TagKeyFileName, key, TagKeyBytes, &why);
  if (result == PrivateDirectory::ReadResult::Failed) noteNoTagKey(why);
  if (result != PrivateDirectory::ReadResult::Read || key.size() != TagKeyBytes) return std::nullopt;
  return key;
}

std::optional<std::string> SecretServiceKeychain::tagKey() {
  // A folder that is not there yet holds no key; reading makes none.
  {
    std::lock_guard guard(directoryMutex_);
    std::error_code ec;
    if (!directory_ && !std::filesystem::exists(lockDirectory_, ec)) return std::nullopt;
  }
  const PrivateDirectory* dir = directory();
  if (!dir) return std::nullopt;
  PrivateDirectory::ReadResult result{};
  return readTagKey(*dir, result);
}

std::optional<std::string> SecretServiceKeychain::tagKeyForWriting() {
  std::lock_guard guard(mutex_);
  if (!held_) return tagKey();  // without the lock another process could make a second key
  const PrivateDirectory* dir = directory();
  if (!dir) return std::nullopt;
  PrivateDirectory::ReadResult result{};
  if (auto stored = readTagKey(*dir, result)) return stored;
  switch (result) {
    case PrivateDirectory::ReadResult::Read:  // of another size
    case PrivateDirectory::ReadResult::TooLarge:
      ZTK_LOG_WARN(
          "The key of the keychain's tags in '{}' is damaged and is replaced; items tagged with it are "
          "tagged again as they are next read or written",
          dir->path().string());
      break;
    case PrivateDirectory::ReadResult::Missing:
      break;
    case PrivateDirectory::ReadResult::Failed:
      // Not a regular file, or unreadable (logged): left as it is, and items stored untagged.
      return std::nullopt;
  }
  std::string key;
  try {
    key = randomBytes(TagKeyBytes);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("No key for the keychain's tags could be made: {}", e.what());
    return std::nullopt;
  }
  if (std::string why; !dir->replace(TagKeyFileName, key, &why)) {
    noteNoTagKey(why);
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> SecretServiceKeychain::tagGeneration() {
  auto key = tagKey();
  if (!key) return std::nullopt;
  return taggedValue(*key);
}

std::optional<std::string> SecretServiceKeychain::tagGenerationForWriting() {
  // Looked at first without the hold: a key file that cannot be read stays as it is, so
  // nothing would be made under the hold either.
  const PrivateDirectory* dir = directory();
  if (!dir) return std::nullopt;
  PrivateDirectory::ReadResult result{};
  std::optional<std::string> key = readTagKey(*dir, result);
  if (!key && result != PrivateDirectory::ReadResult::Failed) {
    std::lock_guard guard(mutex_);
    if (held_) {
      key = tagKeyForWriting();
    } else {
      // Not held by this thread: taken only when no other process holds it, never waited
      // for. A process that holds it is writing; the key is asked again at the next call.
      // A lock file that cannot be opened stays so: said once, as a key that cannot be read.
      bool busy = false;
      std::string why;
      if (auto taken = dir->tryLock(LockName, busy, &why)) {
        held_.emplace(std::move(*taken));
        struct Release {
          std::optional<PrivateDirectory::Lock>& held;
          ~Release() { held.reset(); }
        } release{held_};
        key = tagKeyForWriting();
      } else if (!busy) {
        noteNoTagKey(why);
      }
    }
  }
  if (!key) return std::nullopt;
  return taggedValue(*key);
}

void SecretServiceKeychain::forgetTagKey() {
  exclusively([&] {
    if (const PrivateDirectory* dir = directory()) dir->remove(TagKeyFileName);
  });
}

void SecretServiceKeychain::exclusively(const std::function<void()>& body) {
  std::lock_guard guard(mutex_);
  if (held_) {  // this thread holds it already
    body();
    return;
  }
  if (const PrivateDirectory* dir = directory()) {
    if (auto taken = dir->lock(LockName)) held_.emplace(std::move(*taken));
  }
  if (!held_ && !warnedNoLock_) {
    warnedNoLock_ = true;
    ZTK_LOG_WARN("Keychain changes are not ordered with other processes: no lock in '{}'", lockDirectory_.string());
  }
  struct Release {
    std::optional<PrivateDirectory::Lock>& held;
    ~Release() { held.reset(); }
  } release{held_};
  body();
}

bool SecretServiceKeychain::available() {
  GError* rawError = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError);
  GErrorPtr error(rawError);
  if (!connection) return false;
  std::unique_ptr<GDBusConnection, ObjectUnref> owner(connection);
  // Asking a property of the service's interface starts an activatable service and
  // proves that what answers is a Secret Service.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), nullptr, G_DBUS_CALL_FLAGS_NONE,
      AvailabilityTimeoutMs, nullptr, &rawError);
  error.reset(rawError);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

KeychainStatus SecretServiceKeychain::add(const KeychainItem& item) {
  KeychainQuery identity;
  identity.service = item.service;
  identity.account = item.account;
  identity.synchronizable = item.synchronizable;
  std::vector<KeychainItem> existing;
  KeychainStatus found = copyMatching(identity, existing);
  if (found == KeychainStatus::Success) return KeychainStatus::DuplicateItem;
  if (found != KeychainStatus::ItemNotFound) return found;

  // The key is made only for an item with tags to keep, and only under the lock.
  std::optional<std::string> key;
  if (item.tagged && !item.tags.empty()) {
    exclusively([&] { key = tagKeyForWriting(); });
  } else if (item.tagged) {
    key = tagKey();
  }
  TablePtr attributes = newTable();
  put(attributes.get(), SchemaAttribute, SchemaName);
  put(attributes.get(), ApplicationAttribute, application_);
  put(attributes.get(), "service", item.service);
  put(attributes.get(), "account", item.account);
  put(attributes.get(), "synchronizable", item.synchronizable ? "true" : "false");
  put(attributes.get(), "accessible", AccessibleText);
  if (key) {
    put(attributes.get(), TaggedAttribute, taggedValue(*key));
    for (const auto& tag : item.tags) put(attributes.get(), tagAttribute(*key, tag).c_str(), "true");
  }
  // The tags travel in the secret too: the attributes hold only their digests. An item stored
  // without a key has none in its attributes and reads as not tagged.
  Json parts{{"generic", bytesToJson(item.generic)}, {"data", bytesToJson(item.data)}};
  if (item.tagged) parts["tags"] = item.tags;
  std::vector<std::uint8_t> secret = Json::to_cbor(parts);
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                                  "application/octet-stream"));
  GError* rawError = nullptr;
  gboolean stored = secret_service_store_sync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, Label,
                                              value.get(), nullptr, &rawError);
  GErrorPtr error(rawError);
  if (!stored) {
    logFailure("storing an item", error.get());
    return KeychainStatus::Failure;
  }
  return KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) {
  results.clear();
  const auto key = tagKey();
  if (needsKey(query) && !key) return KeychainStatus::ItemNotFound;  // nothing is tagged without one
  TablePtr attributes = queryAttributes(application_, query, key);
  // Every match is asked for, so that an unreadable item does not hide a readable one.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  const auto found = searchItems(attributes.get(), flags, "search");
  if (!found) return KeychainStatus::Failure;
  const auto taggedByKey = key ? std::optional(taggedValue(*key)) : std::nullopt;
  for (GList* node = found->get(); node; node = node->next) {
    if (auto item = readItem(SECRET_ITEM(node->data), taggedByKey)) {
      results.push_back(std::move(*item));
    } else {
      ZTK_LOG_WARN("A Secret Service item of the SDK's schema could not be read and is skipped");
    }
    if (query.limit == KeychainMatchLimit::One && !results.empty()) break;
  }
  return results.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
  const auto key = needsKey(query) ? tagKey() : std::nullopt;
  if (needsKey(query) && !key) return KeychainStatus::ItemNotFound;
  TablePtr attributes = queryAttributes(application_, query, key);
  GError* rawError = nullptr;
  gboolean removed = secret_service_clear_sync(nullptr, nullptr, attributes.get(), nullptr, &rawError);
  GErrorPtr error(rawError);
  if (error) {
    logFailure("delete", error.get());
    return KeychainStatus::Failure;
  }
  return removed ? KeychainStatus::Success : KeychainStatus::ItemNotFound;
}

KeychainStatus SecretServiceKeychain::exists(const KeychainQuery& query) {
  std::vector<std::string> paths;
  return searchPaths(query, paths);
}

std::optional<std::string> SecretServiceKeychain::matchingItems(const KeychainQuery& query) {
  // An item is never changed in place: a save deletes it and makes another, under a path of
  // its own.
  std::vector<std::string> paths;
  const KeychainStatus found = searchPaths(query, paths);
  if (found != KeychainStatus::Success && found != KeychainStatus::ItemNotFound) return std::nullopt;
  std::sort(paths.begin(), paths.end());
  std::string names;
  for (const auto& path : paths) names += path + "\n";
  return names;
}

KeychainStatus SecretServiceKeychain::searchPaths(const KeychainQuery& query, std::vector<std::string>& paths) {
  // The service's own search, by attributes: it answers with the paths of the matching items,
  // unlocked and locked, and reads, decrypts and unlocks nothing. libsecret's search would
  // make an object of every item found and ask for its properties, one more request each.
  paths.clear();
  const auto tagsKey = needsKey(query) ? tagKey() : std::nullopt;
  if (needsKey(query) && !tagsKey) return KeychainStatus::ItemNotFound;  // nothing is tagged without one
  GError* rawError = nullptr;
  std::unique_ptr<GDBusConnection, ObjectUnref> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
  GErrorPtr error(rawError);
  if (!connection) {
    logFailure("connecting to the session bus", error.get());
    return KeychainStatus::Failure;
  }
  TablePtr attributes = queryAttributes(application_, query, tagsKey);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  GHashTableIter entries;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&entries, attributes.get());
  while (g_hash_table_iter_next(&entries, &key, &value)) {
    if (!g_utf8_validate(static_cast<const char*>(value), -1, nullptr)) {
      g_variant_builder_clear(&builder);
      ZTK_LOG_ERROR("Secret Service search failed: the attribute '{}' is not UTF-8", static_cast<const char*>(key));
      return KeychainStatus::Failure;
    }
    g_variant_builder_add(&builder, "{ss}", static_cast<const char*>(key), static_cast<const char*>(value));
  }
  VariantPtr reply(g_dbus_connection_call_sync(
      connection.get(), ServiceName, ServicePath, ServiceInterface, "SearchItems", g_variant_new("(a{ss})", &builder),
      G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, SearchTimeoutMs, nullptr, &rawError));
  error.reset(rawError);
  if (!reply) {
    logFailure("search", error.get());
    return KeychainStatus::Failure;
  }
  for (gsize list = 0; list < 2; ++list) {
    VariantPtr found(g_variant_get_child_value(reply.get(), list));
    for (gsize i = 0; i < g_variant_n_children(found.get()); ++i) {
      VariantPtr path(g_variant_get_child_value(found.get(), i));
      paths.emplace_back(g_variant_get_string(path.get(), nullptr));
    }
  }
  return paths.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

std::optional<bool> SecretServiceKeychain::hasTagOfBefore(const KeychainQuery& query) {
  if (!query.tag) return std::nullopt;
  // Without a key, the query's attributes leave its tag out. The items' attributes, locked or
  // not, without their secrets: nothing is unlocked.
  TablePtr attributes = queryAttributes(application_, query, std::nullopt);
  const auto found = searchItems(attributes.get(), SECRET_SEARCH_ALL, "search for tags of before");
  if (!found) return std::nullopt;
  // Before tags were keyed, an item's tags were the plain digests of its keys, and it had no
  // "tagged"; an item that has neither was saved before items carried tags at all.
  const std::string wanted = "tag:" + sha256Hex(*query.tag);
  std::optional<bool> has;
  for (GList* node = found->get(); node; node = node->next) {
    TablePtr itemAttributes(secret_item_get_attributes(SECRET_ITEM(node->data)));
    if (!itemAttributes || g_hash_table_contains(itemAttributes.get(), TaggedAttribute)) continue;
    if (g_hash_table_contains(itemAttributes.get(), wanted.c_str())) return true;
    GHashTableIter entries;
    gpointer name = nullptr;
    g_hash_table_iter_init(&entries, itemAttributes.get());
    while (!has && g_hash_table_iter_next(&entries, &name, nullptr)) {
      if (std::string_view(static_cast<const char*>(name)).starts_with("tag:")) has = false;
    }
  }
  return has;
}

std::size_t SecretServiceKeychain::removeItemsOfNoApplication() {
  // Every item of the SDK's schema, of every application, with its attributes but without
  // its secret, locked or not; the ones that name no application are deleted. Nothing is
  // unlocked: that would show the user a prompt and hold the caller until it is answered.
  TablePtr attributes = newTable();
  put(attributes.get(), SchemaAttribute, SchemaName);
  const auto found = searchItems(attributes.get(), SECRET_SEARCH_ALL, "search for the items of no application");
  if (!found) return 0;
  std::size_t removed = 0;
  std::size_t locked = 0;
  for (GList* node = found->get(); node; node = node->next) {
    SecretItem* item = SECRET_ITEM(node->data);
    TablePtr itemAttributes(secret_item_get_attributes(item));
    if (!itemAttributes) continue;
    const auto* schema = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), SchemaAttribute));
    if (!schema || std::string(schema) != SchemaName ||
        g_hash_table_contains(itemAttributes.get(), ApplicationAttribute)) {
      continue;
    }
    if (secret_item_get_locked(item)) {
      ++locked;
      continue;
    }
    GError* deleteError = nullptr;
    if (secret_item_delete_sync(item, nullptr, &deleteError)) {
      ++removed;
    } else {
      GErrorPtr failed(deleteError);
      logFailure("deleting an item of no application", failed.get());
    }
  }
  if (locked > 0) {
    ZTK_LOG_INFO(
        "{} Secret Service items of the SDK that no application owns are in a locked collection; they stay "
        "until a reset finds it unlocked",
        locked);
  }
  return removed;
}

}  // namespace ztk::platform
