// The remembered-form check over a real Secret Service, in the private session bus: each
// check is one search request by attributes, so it reads no secret and unlocks nothing (the
// requests are recorded as this process sends them), and its answer is what the keyring
// holds after a reset of the caches, after another process of the application wrote, and
// after a reset.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Common/SharedSettings.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Services/Settings/UserStoreService.h"
#include "Store/PrivateSecretService.h"
#include "Store/TempDirectory.h"
#include "support/ChildProcess.h"

namespace ztk::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* ApplicationKey = "com.example.remembered";
constexpr const char* LockVariable = "ZTK_TEST_REMEMBERED_LOCK";
constexpr const char* DefaultsVariable = "ZTK_TEST_REMEMBERED_DEFAULTS";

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

std::shared_ptr<WebViewInputElementsData> fields(const std::string& password) {
  auto data = std::make_shared<WebViewInputElementsData>();
  data->InputElements.emplace();
  auto field = std::make_shared<WebViewFormFieldData>();
  field->ID = "password-id";
  field->Name = "password";
  field->Value = password;
  field->Type = "password";
  data->InputElements->push_back(field);
  return data;
}

// A store of the application as a process of its own makes one.
struct ApplicationStore {
  ApplicationStore(const fs::path& lock, const fs::path& defaults)
      : keychain(std::make_shared<platform::SecretServiceKeychain>(lock, ApplicationKey)),
        settings(std::make_shared<platform::UserDefaults>(defaults)),
        platform(keychain, settings),
        store(platform) {}

  std::shared_ptr<platform::SecretServiceKeychain> keychain;
  SharedSettings settings;
  UserStorePlatformService platform;
  UserStoreService store;
};

// Another process of the application, started by the test below: it remembers fields for
// "ch2" and forgets those of "ch1". Skipped in any other run.
TEST(RememberedFieldsProcess, Writes) {
  const char* lock = std::getenv(LockVariable);
  const char* defaults = std::getenv(DefaultsVariable);
  if (!lock || !defaults) GTEST_SKIP() << "Runs only when a test starts it as another process";
  ApplicationStore other(lock, defaults);
  other.store.setChannelWebViewInputFieldsInfo("ch2", fields("from the other process"));
  other.store.setChannelWebViewInputFieldsInfo("ch1", nullptr);
  ASSERT_NE(other.store.getChannelWebViewInputFieldsInfo("ch2"), nullptr);
}

TEST(SecretServiceRememberedFieldsTest, EachCheckIsOneSearchThatReadsNoSecret) {
  if (!std::getenv(test::PrivateSessionVariable)) {
    GTEST_SKIP() << "Only in the private session bus of 'Store.SecretServiceInPrivateSession'";
  }
  if (!platform::SecretServiceKeychain::available()) GTEST_SKIP() << "No Secret Service on the private bus";
  test::TempDirectory temp;
  const fs::path lock = temp.path() / "lock";
  const fs::path defaults = temp.path() / "defaults";
  ApplicationStore here(lock, defaults);
  here.store.reset();
  here.store.setChannelWebViewInputFieldsInfo("ch1", fields("hunter2"));

  SecretServiceRequests requests;
  const auto expectCheck = [&](const char* channel, bool remembered) {
    SCOPED_TRACE(channel);
    requests.take();
    EXPECT_EQ(here.store.hasChannelWebViewInputFieldsInfo(channel), remembered);
    EXPECT_EQ(requests.take(), std::vector<std::string>{"SearchItems"});
  };
  expectCheck("ch1", true);
  expectCheck("ch2", false);

  here.store.resetCache();  // as configure() and new user tokens do
  expectCheck("ch1", true);

  ASSERT_TRUE(test::runThisProgram(
      "RememberedFieldsProcess.Writes",
      {std::string(LockVariable) + "=" + lock.string(), std::string(DefaultsVariable) + "=" + defaults.string()}));
  expectCheck("ch2", true);
  expectCheck("ch1", false);

  here.store.reset();
  expectCheck("ch2", false);
}

}  // namespace
}  // namespace ztk::detail
