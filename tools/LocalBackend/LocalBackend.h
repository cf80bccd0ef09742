#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalBackend/LocalServer.h"
#include "Platform/Net/UrlSession.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::backend {

// The SDK's two back-ends on one local HTTPS server, with the data of small JSON fixtures
// (tools/LocalBackend/fixtures, built into the program):
// - the content back-end's global API at the build's content host ("/api/v1/": global
//   configuration naming two content bases, personalized categories) and two content bases
//   under the content suffix ("/api/v10/": channel lists that overlap and that hold channels
//   the SDK must filter out, personal content per channel and profile, folder children,
//   search, details, images, web-login configuration, login validation, profiles and PIN
//   checks);
// - the account back-end at the build's account host ("/v1/": linked services read and
//   updated since a date, provider telemetry, legal consents and their grant, revoke or
//   snooze, token refresh).
// Credential-bearing bodies are decrypted with the test back-end key when the build uses the
// test key set, and checked against the fixture accounts; otherwise they are accepted unread.
//
// Clients reach it under the build's host names through sessionHooks() (a resolver override
// and the test CA; TLS verification stays on). Every request is recorded. Faults (any status
// and body) can be queued for the next requests of a route. Thread-safe; the server answers on
// its own threads from construction until destruction.
class LocalBackend {
 public:
  // One queued answer for the next `times` requests that match. `host` empty matches every
  // host; `path` is matched against the raw path, where "*" stands for any run of characters.
  struct Fault {
    std::string method;  // empty: any method
    std::string host;
    std::string path;
    ScriptedAnswer answer;
    int times = 1;
  };

  LocalBackend();
  ~LocalBackend();
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;

  // The content bases the global configuration names, in order ("https://cds1" and "cds2"
  // followed by the content suffix).
  static std::vector<std::string> contentBases();
  // Every host name the back-end answers for.
  static std::vector<std::string> hostNames();
  // The channel base of a content base, as the SDK builds it: base + "/api/v10/".
  static std::string channelBase(int index);

  LocalServer& server() { return server_; }
  const LocalServer& server() const { return server_; }
  std::uint16_t port() const { return server_.port(); }
  // Sends every host of hostNames() to this server, trusts its CA and lets sessions that
  // refuse non-public addresses reach it.
  platform::UrlSessionTestHooks sessionHooks() const;

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // The requests with this method whose raw path matches `path` (with "*" as above).
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  void clearRequests() { server_.clearRequests(); }

  void inject(Fault fault);
  // Requests that match (method empty: any; `path` as for faults) wait, before they are
  // answered as usual, until `release` is ready or 10 s have passed: a test can act while a
  // call is in flight. heldRequests() counts the requests that have arrived at a hold.
  void hold(std::string method, std::string path, std::shared_future<void> release);
  // The same for the requests to one host (empty: any host), as faults match it.
  void hold(std::string method, std::string host, std::string path, std::shared_future<void> release);
  int heldRequests() const;

  // Replaces a fixture for the requests that follow: "global-config", "channels-cds1",
  // "channels-cds2", "content", "accounts", "webview-config", "linked-services",
  // "legal-consents".
  void setFixture(const std::string& name, Json value);
  Json fixture(const std::string& name) const;

  // When set, every content and account request must carry "Bearer <token>"; others get 401.
  void requireAccessToken(std::optional<std::string> token);
  // The refresh token that "auth/refresh-token" accepts; a refresh hands out the next pair
  // ("access-<n>", "refresh-<n>") and requires the new access token from then on.
  void acceptRefreshToken(std::optional<std::string> token);
  std::optional<std::string> currentAccessToken() const;

  // Images answer with the text that describes them ("image:<id>:<size>", "overlay:<id>",
  // ...) unless a painter is set, which turns that text into the bytes of a picture. It is
  // called on the server's threads.
  using ImagePainter = std::function<std::string(const std::string& description)>;
  void paintImages(ImagePainter painter);

  // What the account back-end holds now.
  Json linkedServices() const;
  Json legalConsents() const;
  std::vector<Json> telemetryEvents() const;

  // Whether credential bodies can be read (the build uses the test key set).
  static bool canDecryptBodies();
  // The plaintext of an encrypted request body; none when it cannot be decrypted.
  static std::optional<std::string> decryptBody(const std::string& body);

 private:
  ScriptedAnswer handle(const RecordedRequest& request);
  std::optional<ScriptedAnswer> takeFault(const RecordedRequest& request, const std::string& host);
  ScriptedAnswer content(const RecordedRequest& request, const std::vector<std::string>& segments, int base);
  ScriptedAnswer account(const RecordedRequest& request, const std::vector<std::string>& segments);
  ScriptedAnswer channelSettings(const RecordedRequest& request, const std::string& channel,
                                 const std::vector<std::string>& rest);
  // None when the body names the channel's account (or cannot be read); else the refusal.
  std::optional<ScriptedAnswer> refuseCredentials(const std::string& channel, const Json& credentials) const;
  std::string issueCachedState(const std::string& channel);
  ScriptedAnswer picture(const std::string& description) const;
  std::string nextUpdated();

  struct Hold {
    std::string method;
    std::string host;
    std::string path;
    std::shared_future<void> release;
  };
  mutable std::mutex holdsMutex_;
  std::vector<Hold> holds_;
  int heldRequests_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, Json> fixtures_;
  std::vector<Fault> faults_;
  std::optional<std::string> requiredAccessToken_;
  std::optional<std::string> refreshToken_;
  int tokenGeneration_ = 0;
  int stateGeneration_ = 0;
  int updateGeneration_ = 0;
  std::vector<std::string> issuedStates_;
  std::vector<Json> telemetryEvents_;
  ImagePainter painter_;
  LocalServer server_;
};

}  // namespace ztk::backend
