#pragma once

#include <libsecret/secret.h>

#include <cstddef>

namespace ztk::test {

// The schema as the SDK stored its Secret Service items before they named their application,
// for tests that store such items as a build of before left them.
inline const SecretSchema* legacySecretSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.zandrel.TetherKit.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN};
    s.attributes[3] = {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// How many items of the SDK's schema name no application, as a build of before stored them.
inline std::size_t itemsOfNoApplication() {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  GList* found =
      secret_service_search_sync(nullptr, legacySecretSchema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  g_hash_table_unref(attributes);
  std::size_t count = 0;
  for (GList* node = found; node; node = node->next) {
    GHashTable* itemAttributes = secret_item_get_attributes(SECRET_ITEM(node->data));
    count += !g_hash_table_contains(itemAttributes, "application");
    g_hash_table_unref(itemAttributes);
  }
  g_list_free_full(found, g_object_unref);
  return count;
}

// Stores an item of the SDK's schema as a build of before did, without an application.
inline bool storeItemOfNoApplication(const char* service, const char* secret) {
  return secret_password_store_sync(legacySecretSchema(), SECRET_COLLECTION_DEFAULT, "item of before", secret, nullptr,
                                    nullptr, "service", service, "account", "", "synchronizable", TRUE, "accessible",
                                    "AfterFirstUnlock", nullptr);
}

}  // namespace ztk::test
