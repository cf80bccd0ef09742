#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ztk::test {

// The methods this process calls on the Secret Service, as the session connection sends them
// (a filter of the connection sees every message before it goes out).
class SecretServiceRequests {
 public:
  SecretServiceRequests() : connection_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // The service's unique name: a proxy sends its calls there rather than to the well-known
    // name.
    GVariant* owner = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (owner) {
      const char* name = nullptr;
      g_variant_get(owner, "(&s)", &name);
      state_->owner = name;
      g_variant_unref(owner);
    }
    // The filter may still run on the connection's thread after it is removed; the state
    // it writes lives until the connection lets it go.
    filter_ =
        g_dbus_connection_add_filter(connection_, &SecretServiceRequests::filter, new std::shared_ptr<State>(state_),
                                     [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  }
  ~SecretServiceRequests() {
    g_dbus_connection_remove_filter(connection_, filter_);
    g_object_unref(connection_);
  }
  SecretServiceRequests(const SecretServiceRequests&) = delete;
  SecretServiceRequests& operator=(const SecretServiceRequests&) = delete;

  // The methods called since the last take(), in order.
  std::vector<std::string> take() {
    std::lock_guard guard(state_->mutex);
    return std::exchange(state_->methods, {});
  }

 private:
  struct State {
    std::mutex mutex;
    std::string owner;
    std::vector<std::string> methods;
  };
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      const char* destination = g_dbus_message_get_destination(message);
      std::lock_guard guard(state.mutex);
      if (destination && (std::string(destination) == "org.freedesktop.secrets" || destination == state.owner)) {
        state.methods.emplace_back(g_dbus_message_get_member(message));
      }
    }
    return message;
  }

  GDBusConnection* connection_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  guint filter_ = 0;
};

// How many of `methods` are one of `names`.
inline std::size_t countOf(const std::vector<std::string>& methods, const std::vector<std::string>& names) {
  return static_cast<std::size_t>(std::count_if(methods.begin(), methods.end(), [&](const std::string& method) {
    return std::find(names.begin(), names.end(), method) != names.end();
  }));
}

// The requests that read a secret, and the ones that unlock or show the user a prompt.
inline const std::vector<std::string> SecretReads = {"GetSecret", "GetSecrets"};
inline const std::vector<std::string> UnlockRequests = {"Unlock", "Prompt"};

namespace detail {

inline GVariant* callSecretService(GDBusConnection* connection, const char* path, const char* interface,
                                   const char* method, GVariant* arguments) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", path, interface, method, arguments, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

}  // namespace detail

// Locks the default collection, as a desktop does when its screen locks; that asks the user
// nothing. True when it is locked.
inline bool lockDefaultCollection() {
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection) return false;
  const char* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
  GVariant* reply = detail::callSecretService(connection, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                              "Lock", g_variant_new("(^ao)", paths));
  if (reply) g_variant_unref(reply);
  g_object_unref(connection);
  return reply != nullptr;
}

// Unlocks the default collection of the throw-away keyring again, with its password (which
// private-secret-service.sh hands over in ZTK_TEST_KEYRING_PASSWORD), through the keyring
// daemon's own call for that: no prompt is shown. True when that worked.
inline bool unlockDefaultCollection() {
  const char* password = std::getenv("ZTK_TEST_KEYRING_PASSWORD");
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!password || !connection) {
    if (connection) g_object_unref(connection);
    return false;
  }
  bool unlocked = false;
  GVariant* collection =
      detail::callSecretService(connection, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                g_variant_new("(s)", "default"));
  GVariant* session =
      detail::callSecretService(connection, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
  if (collection && session) {
    const char* collectionPath = nullptr;
    g_variant_get(collection, "(&o)", &collectionPath);
    GVariant* sessionPath = g_variant_get_child_value(session, 1);
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", g_variant_get_string(sessionPath, nullptr),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::char_traits<char>::length(password), 1),
        "text/plain");
    GVariant* reply = detail::callSecretService(
        connection, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collectionPath, secret));
    unlocked = reply != nullptr;
    if (reply) g_variant_unref(reply);
    GVariant* closed = detail::callSecretService(connection, g_variant_get_string(sessionPath, nullptr),
                                                 "org.freedesktop.Secret.Session", "Close", nullptr);
    if (closed) g_variant_unref(closed);
    g_variant_unref(sessionPath);
  }
  if (collection) g_variant_unref(collection);
  if (session) g_variant_unref(session);
  g_object_unref(connection);
  return unlocked;
}

}  // namespace ztk::test
