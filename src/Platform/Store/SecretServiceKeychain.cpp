#include "Platform/Store/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Platform/Codec/BoundedDecode.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/FileKeychain.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {
namespace {

constexpr const char* Label = "ZandrelTetherKit keychain item";
constexpr int AvailabilityTimeoutMs = 5000;

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "org.zandrel.TetherKit.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN};
    s.attributes[3] = {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[4] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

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
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A table of attribute texts; the strings are copied in and freed with the table.
TablePtr newTable() { return TablePtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }
void put(GHashTable* table, const char* key, const std::string& value) {
  g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
}
const char* AccessibleText = "AfterFirstUnlock";

TablePtr queryAttributes(const std::string& application, const KeychainQuery& query) {
  TablePtr table = newTable();
  put(table.get(), "application", application);
  if (query.service) put(table.get(), "service", *query.service);
  if (query.account) put(table.get(), "account", *query.account);
  if (query.accessible) put(table.get(), "accessible", AccessibleText);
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

// Reads one search result into an item; empty when it is not one of ours in a readable form.
std::optional<KeychainItem> readItem(SecretRetrievable* retrievable) {
  TablePtr attributes(secret_retrievable_get_attributes(retrievable));
  auto text = [&](const char* key) -> const char* {
    return attributes ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), key)) : nullptr;
  };
  const char* service = text("service");
  const char* account = text("account");
  const char* synchronizable = text("synchronizable");
  if (!service || !account || !synchronizable) return std::nullopt;

  GError* rawError = nullptr;
  ValuePtr value(secret_retrievable_retrieve_secret_sync(retrievable, nullptr, &rawError));
  GErrorPtr error(rawError);
  if (!value) {
    logFailure("reading a secret", error.get());
    return std::nullopt;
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
  return SecretParts{bytesFromJson(*generic), bytesFromJson(*data)};
}

std::filesystem::path SecretServiceKeychain::defaultLockDirectory() { return FileKeychain::defaultDirectory(); }

SecretServiceKeychain::SecretServiceKeychain(std::filesystem::path lockDirectory, std::string application)
    : application_(std::move(application)), lockDirectory_(std::move(lockDirectory)) {}

void SecretServiceKeychain::exclusively(const std::function<void()>& body) {
  std::lock_guard guard(mutex_);
  if (held_) {  // this thread holds it already
    body();
    return;
  }
  if (!directory_) directory_ = PrivateDirectory::open(lockDirectory_);
  if (directory_) {
    if (auto taken = directory_->lock(LockName)) held_.emplace(std::move(*taken));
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

  TablePtr attributes = newTable();
  put(attributes.get(), "application", application_);
  put(attributes.get(), "service", item.service);
  put(attributes.get(), "account", item.account);
  put(attributes.get(), "synchronizable", item.synchronizable ? "true" : "false");
  put(attributes.get(), "accessible", AccessibleText);
  std::vector<std::uint8_t> secret =
      Json::to_cbor(Json{{"generic", bytesToJson(item.generic)}, {"data", bytesToJson(item.data)}});
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                                  "application/octet-stream"));
  GError* rawError = nullptr;
  gboolean stored = secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, Label,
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
  TablePtr attributes = queryAttributes(application_, query);
  // Every match is asked for, so that an unreadable item does not hide a readable one.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GError* rawError = nullptr;
  GList* found = secret_password_searchv_sync(schema(), attributes.get(), flags, nullptr, &rawError);
  GErrorPtr error(rawError);
  if (error) {
    g_list_free_full(found, g_object_unref);
    logFailure("search", error.get());
    return KeychainStatus::Failure;
  }
  for (GList* node = found; node; node = node->next) {
    if (auto item = readItem(SECRET_RETRIEVABLE(node->data))) {
      results.push_back(std::move(*item));
    } else {
      ZTK_LOG_WARN("A Secret Service item of the SDK's schema could not be read and is skipped");
    }
    if (query.limit == KeychainMatchLimit::One && !results.empty()) break;
  }
  g_list_free_full(found, g_object_unref);
  return results.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
  TablePtr attributes = queryAttributes(application_, query);
  GError* rawError = nullptr;
  gboolean removed = secret_password_clearv_sync(schema(), attributes.get(), nullptr, &rawError);
  GErrorPtr error(rawError);
  if (error) {
    logFailure("delete", error.get());
    return KeychainStatus::Failure;
  }
  return removed ? KeychainStatus::Success : KeychainStatus::ItemNotFound;
}

}  // namespace ztk::platform
