#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Net/AddressPolicy.h"
#include "Platform/Net/HttpCookieStorage.h"
#include "Platform/Net/HttpHeaders.h"
#include "Platform/Net/Url.h"
#include "Platform/Net/UrlError.h"
#include "ZandrelTetherKit/CancellableTask.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::platform {

// Request and response bodies: bytes held in a string.
using Bytes = std::string;

// One HTTP request. Plain value; the session copies it when a task is made.
struct UrlRequest {
  Url url;
  std::string method = "GET";
  HttpHeaderFields headers;
  std::optional<Bytes> body;
  // False: a redirect answer is not followed but completes the task as it is.
  bool followRedirects = true;

  explicit UrlRequest(Url u) : url(std::move(u)) {}
};

// The answer to a request: status, header fields, MIME type and the URL that answered
// (the last hop of a redirect chain).
struct HttpUrlResponse {
  Url url;
  long statusCode = 0;
  HttpHeaderFields headerFields;
  // The Content-Type without parameters, in lower case; empty without one.
  std::string mimeType;
};
using HttpUrlResponsePtr = std::shared_ptr<const HttpUrlResponse>;

// Where a session keeps cookies: the shared store, a given store, or none at all.
struct UrlSessionCookies {
  static UrlSessionCookies shared() { return UrlSessionCookies{InMemoryHttpCookieStorage::shared()}; }
  static UrlSessionCookies none() { return UrlSessionCookies{nullptr}; }
  static UrlSessionCookies store(std::shared_ptr<HttpCookieStorage> storage) {
    return UrlSessionCookies{std::move(storage)};
  }
  std::shared_ptr<HttpCookieStorage> storage;  // null: no cookies are sent or kept
};

// An HTTP proxy; https requests go through it with CONNECT.
struct UrlSessionProxy {
  std::string host;
  std::uint16_t port = 0;
};

// Test hooks that production code never sets: they keep TLS verification on.
struct UrlSessionTestHooks {
  // Connections to `host`:`port` go to 127.0.0.1 (or ::1) at `loopbackPort`; the request
  // still names, and TLS still verifies, the original host.
  struct Override {
    std::string host;
    std::uint16_t port = 443;
    std::uint16_t loopbackPort = 0;
    bool ipv6 = false;
  };
  std::vector<Override> resolverOverrides;
  // A PEM CA certificate trusted in addition to the system's.
  std::string extraTrustedCaPem;
  // Lifts PeerPolicy::publicAddressesOnly: the tests' local servers listen on loopback.
  bool allowNonPublicAddresses = false;
};

// A last check below every session's own, for test programs only: set once, before any
// session exists, it sees the address of each connection that any session is about to open
// (a proxy's too) and refuses it by answering false, so that a test that would reach past
// this machine fails to connect instead. Production code never sets it.
using ConnectionGuard = bool (*)(const sockaddr* address, socklen_t length) noexcept;
void setConnectionGuardForTesting(ConnectionGuard guard);
ConnectionGuard connectionGuardForTesting();

// A session's settings, fixed when the session is made.
struct UrlSessionConfiguration {
  // The longest time without any data moving (connecting included) before a task fails
  // with UrlErrorTimedOut.
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
  // The longest time a task may take in all, redirects included.
  std::chrono::milliseconds resourceTimeout{std::chrono::hours(24 * 7)};
  std::optional<UrlSessionProxy> proxy;
  UrlSessionCookies cookies = UrlSessionCookies::shared();
  // Sent with every request unless the request sets the same field.
  HttpHeaderFields additionalHeaders;
  // Redirects followed before a task fails with UrlErrorTooManyRedirects.
  int maximumRedirects = 16;
  // The largest answer body, in bytes after content decoding, that a task keeps; a larger
  // one (announced or received) fails the task with UrlErrorDataLengthExceedsMaximum as
  // soon as it shows, so a peer cannot grow the process without bound. Must be positive.
  static constexpr std::size_t kDefaultMaximumAnswerSize = std::size_t{16} << 20;
  std::size_t maximumAnswerSize = kDefaultMaximumAnswerSize;
  // Which peers the tasks may reach (see AddressPolicy.h); by default any.
  PeerPolicy peerPolicy;
  UrlSessionTestHooks testHooks;
  // Completions run on one of the network engine's own threads instead of the delegate
  // queue, saving a thread hop per task. Only for completions that return at once (they hand the
  // answer to a queue or to a waiting thread): one that blocks holds up the transfers of
  // every session. Completions of tasks that end off the engine (cancelled, refused before
  // sending) still go to the delegate queue.
  bool deliverOnEngineThread = false;

  static UrlSessionConfiguration defaultConfiguration() { return {}; }
};

// What a data task's completion receives: on success the body (possibly empty) and the
// response, error null; on failure the error, body and response null.
using DataTaskCompletion = std::function<void(std::optional<Bytes> body, HttpUrlResponsePtr response, ErrorPtr error)>;

class UrlSession;
namespace detail_net {
struct SessionCore;
struct TaskRun;
}  // namespace detail_net

// One request on a session. Made suspended; resume() sends it. The completion runs exactly
// once, on the session's delegate queue (or the engine's thread, see the configuration):
// with the answer, with an error, or, after cancel(), with UrlErrorCancelled. cancel() and resume() are thread-safe and
// idempotent; cancel() before resume() completes the task without sending anything.
class UrlSessionDataTask final : public CancellableTask, public std::enable_shared_from_this<UrlSessionDataTask> {
 public:
  enum class State { Suspended, Running, Completed };

  ~UrlSessionDataTask() override;

  void resume();
  void cancel() override;

  std::uint64_t taskIdentifier() const { return identifier_; }
  State state() const;
  const UrlRequest& originalRequest() const { return original_; }
  // The request now being sent: the original one, or the redirect target after a hop.
  UrlRequest currentRequest() const;

 private:
  friend class UrlSession;
  friend struct detail_net::TaskRun;
  UrlSessionDataTask(std::shared_ptr<detail_net::SessionCore> core, UrlRequest request, DataTaskCompletion completion);
  // Completes the task once; later calls do nothing. Returns whether this call completed it.
  bool finish(std::optional<Bytes> body, HttpUrlResponsePtr response, ErrorPtr error);
  void setCurrentRequest(const UrlRequest& request);

  const std::uint64_t identifier_;
  const std::shared_ptr<detail_net::SessionCore> core_;
  const UrlRequest original_;
  mutable std::mutex mutex_;
  UrlRequest current_;
  State state_ = State::Suspended;
  DataTaskCompletion completion_;
  std::shared_ptr<detail_net::TaskRun> run_;
};
using UrlSessionDataTaskPtr = std::shared_ptr<UrlSessionDataTask>;

// Watches the data tasks of every session of the process (HTTP instrumentation): told when a
// task is made, on the thread that makes it, where it may change the request; the outcome
// function it answers runs on the delegate queue just before the task's completion. What it
// throws is dropped: the task and its completion go on as if it had done nothing.
class UrlSessionTaskObserver {
 public:
  using Outcome =
      std::function<void(const std::optional<Bytes>& body, const HttpUrlResponsePtr& response, const ErrorPtr& error)>;
  virtual ~UrlSessionTaskObserver() = default;
  virtual Outcome taskCreated(const UrlSession& session, UrlRequest& request) = 0;
};

// A URL session: makes data tasks that share one configuration and one serial delegate
// queue. Sessions are cheap: all of them are served by one libcurl multi handle on one
// worker thread at a time. Dropping a session lets its running tasks finish; replacing a
// session is making a new one. Only http and https URLs are loaded; TLS peers are always
// verified; gzip answers are decoded; redirects are followed here, one hop at a time, so
// the cookie store sees every hop.
class UrlSession {
 public:
  explicit UrlSession(UrlSessionConfiguration configuration = UrlSessionConfiguration::defaultConfiguration());
  ~UrlSession();
  UrlSession(const UrlSession&) = delete;
  UrlSession& operator=(const UrlSession&) = delete;

  const UrlSessionConfiguration& configuration() const;
  const std::shared_ptr<DispatchQueue>& delegateQueue() const;

  // A suspended task; resume() sends it.
  UrlSessionDataTaskPtr dataTask(UrlRequest request, DataTaskCompletion completion);

  // The observer of every session's tasks made from now on; null: none.
  static void setTaskObserver(std::shared_ptr<UrlSessionTaskObserver> observer);

  // The first session of the process that trusts the CAs of the file SSL_CERT_FILE names
  // says so in a warning; after this call the next such session says it again, for a log
  // that reaches someone new (the host's, once it is configured).
  static void sayExtraTrustAgain();

  // For a log line of a failed task: when the error is a server certificate that no trusted
  // CA signed and SSL_CERT_FILE is not set, a sentence (with a leading space) on how a
  // development back-end's CA is trusted; the empty text otherwise.
  static std::string untrustedCertificateHint(const ErrorPtr& error);

 private:
  std::shared_ptr<detail_net::SessionCore> core_;
};

}  // namespace ztk::platform
