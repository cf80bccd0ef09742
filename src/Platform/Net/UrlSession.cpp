#include "Platform/Net/UrlSession.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <fstream>
#include <limits>
#include <sstream>

#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/Once.h"
#include "Platform/Net/CurlEngine.h"
#include "Platform/Net/EnvironmentCaFile.h"

namespace ztk::platform {

namespace detail_net {

namespace {

std::atomic<ConnectionGuard> testConnectionGuard{nullptr};
std::atomic<std::uint64_t> nextTaskIdentifier{1};
std::atomic<std::uint64_t> nextSessionNumber{1};

using SteadyClock = std::chrono::steady_clock;

// The system's CA bundle, read once; extra CAs are appended to it.
const std::string& systemCaBundle() {
  static const std::string bundle = [] {
    const char* path = curl_version_info(CURLVERSION_NOW)->cainfo;
    std::ifstream file(path ? path : "/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return bundle;
}

// Whether libcurl finds the system's CAs in a hashed folder (its CA path) besides its bundle.
bool systemCaFolder() {
  static const bool folder = [] {
    const char* path = curl_version_info(CURLVERSION_NOW)->capath;
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
  }();
  return folder;
}

// `start` + `span`, held at the clock's last point instead of overflowing, so that a very long
// time-out (up to milliseconds::max()) means "not in practice" rather than "already passed".
SteadyClock::time_point saturatingAdd(SteadyClock::time_point start, std::chrono::milliseconds span) {
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::time_point::max() - start);
  return span >= room ? SteadyClock::time_point::max() : start + span;
}

bool isLoopbackPortValid(const UrlSessionTestHooks::Override& o) {
  return !o.host.empty() && o.loopbackPort != 0 && isValidHeaderValue(o.host) &&
         o.host.find_first_of(": \t[]") == std::string::npos;
}

// Maps a libcurl failure to the session's error codes: this is the one place that does.
UrlErrorCode codeForCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return UrlErrorTimedOut;
    case CURLE_URL_MALFORMAT:
      return UrlErrorBadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also what libcurl says for an answer that is not HTTP at all (HTTP/0.9).
      return UrlErrorBadServerResponse;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return UrlErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return UrlErrorCannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return UrlErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return UrlErrorBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
      return UrlErrorCannotDecodeContentData;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return UrlErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return UrlErrorSecureConnectionFailed;
    default:
      return UrlErrorUnknown;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown) {
    list.release();
    list.reset(grown);
  }
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trimmed(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The scheme a reference names ("file" for "file:///x"), in lower case; none for a
// relative reference.
std::optional<std::string> referenceScheme(std::string_view reference) {
  auto colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto scheme = reference.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return toLowerAscii(scheme);
}

// The address checks of PeerPolicy::publicAddressesOnly on one hop, and what they refused.
struct AddressCheck {
  bool publicOnly = false;  // the policy applies; otherwise only the test guard checks
  int tried = 0, refused = 0;
  bool refusedBeforeRequest = false;

  // Whether the hop failed for these checks: every address was refused, or the connection.
  bool refusedAll() const { return refusedBeforeRequest || (refused > 0 && refused == tried); }

  // Before each connection: a socket only for a public address (libcurl then tries the
  // name's next address), and only for one the test guard lets through.
  static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept {
    auto* check = static_cast<AddressCheck*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN && check->publicOnly) {
      ++check->tried;
      if (addressScope(&address->addr, address->addrlen) != AddressScope::Public) {
        ++check->refused;
        return CURL_SOCKET_BAD;
      }
    }
    if (const auto guard = testConnectionGuard.load(); guard && !guard(&address->addr, address->addrlen)) {
      return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  // Before each request, also on a connection kept from another session's request.
  static int onPrerequest(void* self, char* primaryIp, char*, int, int) noexcept {
    try {
      if (primaryIp && hostAddressScope(primaryIp) == AddressScope::Public) return CURL_PREREQFUNC_OK;
    } catch (...) {
    }
    static_cast<AddressCheck*>(self)->refusedBeforeRequest = true;
    return CURL_PREREQFUNC_ABORT;
  }
};

}  // namespace

struct SessionCore {
  UrlSessionConfiguration configuration;
  std::shared_ptr<DispatchQueue> queue;
  std::string caBlob;           // the extra CAs (with the system's where needed); empty without any
  Slist connectTo;              // the resolver overrides, as libcurl takes them; handles point at it
  std::string proxy;            // "http://host:port" or empty for direct connections
  ErrorPtr configurationError;  // set when the configuration cannot be used
  bool publicAddressesOnly = false;

  explicit SessionCore(UrlSessionConfiguration config) : configuration(std::move(config)) {
    publicAddressesOnly =
        configuration.peerPolicy.publicAddressesOnly && !configuration.testHooks.allowNonPublicAddresses;
    queue = makeSerialQueue("ztk.platform.urlsession." + std::to_string(nextSessionNumber++));
    if (configuration.requestTimeout <= std::chrono::milliseconds::zero() ||
        configuration.resourceTimeout <= std::chrono::milliseconds::zero()) {
      // A time-out of zero would fail every task before a byte is sent, as if the peer were
      // slow; a clear error names the real fault.
      configurationError = makeUrlError(UrlErrorInvalidRequest, "The session's time-outs must be positive.");
    }
    if (configuration.maximumAnswerSize == 0) {
      configurationError = makeUrlError(UrlErrorInvalidRequest, "The session's maximum answer size must be positive.");
    }
    const auto& hooks = configuration.testHooks;
    // The CAs of the environment's CA file (EnvironmentCaFile.h) and of the test hook are
    // trusted besides the system's.
    const auto environmentCa = environmentCaFile();
    if (environmentCa.error && !configurationError) configurationError = environmentCa.error;
    // libcurl parses a CA blob again for every new TLS connection, so it holds only what
    // the system does not trust already.
    std::string extraCa = environmentCa.pem.empty() ? "" : certificatesNotIn(environmentCa.pem, systemCaBundle());
    if (!hooks.extraTrustedCaPem.empty()) extraCa += "\n" + hooks.extraTrustedCaPem;
    if (!extraCa.empty()) {
      // Where libcurl also looks the system's CAs up in a hashed folder (which reads only the
      // issuer a peer needs), the blob holds the extra CAs alone; otherwise it carries the
      // system's bundle too.
      caBlob = systemCaFolder() ? "\n" + extraCa + "\n" : systemCaBundle() + "\n" + extraCa + "\n";
    }
    for (const auto& o : hooks.resolverOverrides) {
      if (!isLoopbackPortValid(o)) {
        configurationError = makeUrlError(UrlErrorInvalidRequest, "The resolver override is malformed.");
        continue;
      }
      append(connectTo, o.host + ":" + std::to_string(o.port) + ":" + (o.ipv6 ? "[::1]" : "127.0.0.1") + ":" +
                            std::to_string(o.loopbackPort));
    }
    if (const auto& p = configuration.proxy) {
      if (p->host.empty() || p->port == 0 || p->host.find_first_of(" \t\r\n/@?#") != std::string::npos) {
        configurationError = makeUrlError(UrlErrorInvalidRequest, "The proxy host or port is malformed.");
      } else {
        bool ipv6 = p->host.find(':') != std::string::npos;
        proxy = "http://" + (ipv6 ? "[" + p->host + "]" : p->host) + ":" + std::to_string(p->port);
      }
    }
  }

  // What every handle of this session gets, whatever it sends: where and how it connects,
  // what it trusts, which protocols it speaks. `check` holds the hop's address checks.
  void applyConnectionOptions(CURL* easy, AddressCheck& check) const {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // The session's own deadlines govern; libcurl's connect limit only has to be no shorter.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<std::int64_t>(configuration.requestTimeout.count(), INT_MAX)));
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!caBlob.empty()) {
      curl_blob blob{const_cast<char*>(caBlob.data()), caBlob.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
    check = AddressCheck{};
    // Through a proxy the sockets lead to the proxy, which resolves names itself.
    check.publicOnly = publicAddressesOnly && proxy.empty();
    if (check.publicOnly || testConnectionGuard.load()) {
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &AddressCheck::onOpenSocket);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &check);
    }
    if (check.publicOnly) {
      curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &AddressCheck::onPrerequest);
      curl_easy_setopt(easy, CURLOPT_PREREQDATA, &check);
    }
  }
};

// The running state of one task: the current hop's easy handle and what it has received.
struct TaskRun final : CurlTransfer, std::enable_shared_from_this<TaskRun> {
  std::shared_ptr<UrlSessionDataTask> task;  // released when the task completes
  std::shared_ptr<SessionCore> core;
  UrlRequest request;
  int redirects = 0;
  SteadyClock::time_point resourceDeadline;
  // A kept connection the server had closed meanwhile fails the first send on it; such a
  // request is sent once more, on a new connection.
  bool sentAgainOnNewConnection = false;

  // Per hop.
  CURL* easy = nullptr;
  Slist headerList;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::vector<std::pair<std::string, std::string>> headerLines;
  Bytes body;
  SteadyClock::time_point lastActivity;
  curl_off_t lastDown = 0, lastUp = 0;
  bool sawConnect = false;
  // Set by a callback that stopped the transfer: the answer outgrew the session's limit, or
  // storing it failed. libcurl then reports a write error, which these explain.
  bool tooLarge = false;
  bool storingFailed = false;
  AddressCheck addressCheck;

  TaskRun(std::shared_ptr<UrlSessionDataTask> t, std::shared_ptr<SessionCore> c, UrlRequest r)
      : task(std::move(t)), core(std::move(c)), request(std::move(r)) {
    resourceDeadline = saturatingAdd(SteadyClock::now(), core->configuration.resourceTimeout);
  }
  ~TaskRun() override { releaseHandle(); }

  void releaseHandle() {
    CurlEngine::giveBack(easy);
    easy = nullptr;
    headerList.reset();
  }

  CURL* easyHandle() override { return easy; }
  bool wanted() const override { return task && task->state() != UrlSessionDataTask::State::Completed; }
  SteadyClock::time_point deadline() const override {
    return std::min(resourceDeadline, saturatingAdd(lastActivity, core->configuration.requestTimeout));
  }

  void fail(UrlErrorCode code, const std::string& description) {
    auto keep = shared_from_this();
    Bytes().swap(body);  // what was received of a refused answer is let go at once
    complete(std::nullopt, nullptr, makeUrlError(code, description, request.url.absoluteString()));
  }

  // Ends the task. The handle goes back first, so that a request the completion starts can
  // take it.
  void complete(std::optional<Bytes> answer, HttpUrlResponsePtr response, ErrorPtr error) {
    auto ending = std::move(task);
    releaseHandle();
    if (ending) ending->finish(std::move(answer), std::move(response), std::move(error));
  }

  // Sends the current request: asks the cookie store, builds the handle, hands it over.
  void startHop() {
    if (!wanted()) return;
    if (!request.url.isHttpOrHttps()) {
      return fail(UrlErrorUnsupportedUrl, "Only http and https URLs can be loaded.");
    }
    if (core->publicAddressesOnly) {
      if (auto scope = hostAddressScope(request.url.host()); scope && *scope != AddressScope::Public) {
        return refuseAddress();
      }
    }
    if (!isValidHeaderName(request.method)) return fail(UrlErrorInvalidRequest, "The request method is malformed.");
    for (const auto& [name, value] : request.headers) {
      if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
        return fail(UrlErrorInvalidRequest,
                    "The request header field '" + trimmed(name.substr(0, 64)) + "' is malformed.");
      }
    }
    std::string cookieHeader;
    if (auto& storage = core->configuration.cookies.storage; storage && !request.headers.contains("Cookie")) {
      CurlEngine::OutsideCall outside;  // a store of the host's may take its time
      storage->getCookiesForTask(*task, [&](std::optional<std::vector<HttpCookiePtr>> cookies) {
        if (cookies) cookieHeader = HttpCookie::cookieHeaderValue(*cookies);
      });
    }
    if (!buildHandle(cookieHeader)) return fail(UrlErrorUnknown, "The request could not be prepared.");
    CurlEngine::shared().add(shared_from_this());
  }

  bool buildHandle(const std::string& cookieHeader) {
    releaseHandle();
    headerLines.clear();
    body.clear();
    lastDown = lastUp = 0;
    sawConnect = false;
    tooLarge = storingFailed = false;
    lastActivity = SteadyClock::now();
    easy = CurlEngine::takeHandle();
    if (!easy) return false;
    const auto& config = core->configuration;
    core->applyConnectionOptions(easy, addressCheck);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);

    const std::string& method = request.method;
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.body || method == "POST" || method == "PUT" || method == "PATCH") {
      const Bytes& bytes = request.body ? *request.body : body;  // body is empty here
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes.data());
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    HttpHeaderFields headers = request.headers;
    for (const auto& [name, value] : config.additionalHeaders) {
      if (isValidHeaderName(name) && isValidHeaderValue(value)) headers.emplace(name, value);
    }
    if (!cookieHeader.empty()) headers["Cookie"] = cookieHeader;
    for (const auto& [name, value] : headers) append(headerList, value.empty() ? name + ";" : name + ": " + value);
    // libcurl adds these by itself; a request sends them only when its caller sets them.
    if (!headers.contains("Expect")) append(headerList, "Expect:");
    if (!headers.contains("Content-Type")) append(headerList, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TaskRun::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TaskRun::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (sentAgainOnNewConnection) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TaskRun::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    return true;
  }

  // The callbacks run inside libcurl's C frames: nothing may unwind through them. Each
  // catches what it throws and stops the transfer by returning a short count instead.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto* run = static_cast<TaskRun*>(self);
    const std::size_t length = size * count;
    try {
      run->lastActivity = SteadyClock::now();
      std::string_view line(data, length);
      if (line.starts_with("HTTP/")) {
        run->headerLines.clear();  // a new answer: interim 1xx answers are forgotten
      } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto& [name, value] =
            run->headerLines.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        if (equalsIgnoringCase(name, "Content-Length") && run->announcesTooMuch(value)) {
          run->tooLarge = true;
          return 0;
        }
      }
      return length;
    } catch (...) {
      run->storingFailed = true;
      return 0;
    }
  }

  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto* run = static_cast<TaskRun*>(self);
    const std::size_t length = size * count;
    run->lastActivity = SteadyClock::now();
    if (length > run->core->configuration.maximumAnswerSize - run->body.size()) {
      run->tooLarge = true;
      return 0;
    }
    try {
      run->body.append(data, length);
      return length;
    } catch (...) {
      run->storingFailed = true;
      return 0;
    }
  }

  void refuseAddress() {
    fail(UrlErrorNonPublicAddress,
         "The host '" + request.url.host() + "' has no public address; this session connects only to public ones.");
  }

  // Whether the hop failed on a connection kept from an earlier request before any answer
  // came: the server had closed it meanwhile (its keep-alive ran out as the request went
  // out). Only requests that may be repeated are sent again, once.
  bool diedOnAKeptConnection(CURLcode result) const {
    if (sentAgainOnNewConnection) return false;
    if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) return false;
    if (!headerLines.empty() || !body.empty()) return false;
    long opened = 0;
    if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened) != CURLE_OK || opened != 0) return false;
    const std::string& m = request.method;
    return m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
  }

  // Whether a Content-Length value announces more than the session keeps. A body that
  // will not come (HEAD) is not refused for its announced size.
  bool announcesTooMuch(const std::string& value) const {
    if (request.method == "HEAD" || value.empty()) return false;
    std::uint64_t announced = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;  // not a length; libcurl judges it
      if (announced > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return true;
      announced = announced * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return announced > core->configuration.maximumAnswerSize;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) noexcept {
    auto* run = static_cast<TaskRun*>(self);
    if (down != run->lastDown || up != run->lastUp) {
      run->lastDown = down;
      run->lastUp = up;
      run->lastActivity = SteadyClock::now();
    }
    if (!run->sawConnect) {
      curl_off_t connected = 0;
      if (curl_easy_getinfo(run->easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected > 0) {
        run->sawConnect = true;
        run->lastActivity = SteadyClock::now();
      }
    }
    return 0;
  }

  void finished(CURLcode result, bool timedOut) override {
    auto keep = shared_from_this();
    // Runs on the engine's thread: whatever fails here (the cookie store, memory) still ends
    // the task with an error instead of leaving its caller without an answer.
    if (!runGuarded("a URL session task's end", [&] { finishHop(result, timedOut); })) {
      runGuarded("a URL session task's failure", [&] { fail(UrlErrorUnknown, "The answer could not be handled."); });
    }
  }

  void finishHop(CURLcode result, bool timedOut) {
    if (!wanted()) {
      task.reset();
      releaseHandle();
      return;
    }
    if (timedOut) return fail(UrlErrorTimedOut, "The request timed out.");
    if (tooLarge) {
      return fail(UrlErrorDataLengthExceedsMaximum, "The answer is larger than the " +
                                                        std::to_string(core->configuration.maximumAnswerSize) +
                                                        " bytes this session accepts.");
    }
    if (storingFailed) return fail(UrlErrorUnknown, "The answer could not be stored.");
    if (result != CURLE_OK && addressCheck.refusedAll()) {
      return refuseAddress();
    }
    if (diedOnAKeptConnection(result)) {
      sentAgainOnNewConnection = true;
      releaseHandle();
      return startHop();
    }
    if (result != CURLE_OK) {
      std::string description = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
      auto error = makeUrlError(codeForCurl(result), description, request.url.absoluteString());
      auto info = error->userInfo();
      info[UrlErrorCurlCodeKey] = static_cast<std::int64_t>(result);
      return complete(std::nullopt, nullptr, Error::make(error->domain(), error->code(), std::move(info)));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    auto response = std::make_shared<HttpUrlResponse>(HttpUrlResponse{request.url, status, {}, {}});
    std::vector<std::string> setCookies;
    for (const auto& [name, value] : headerLines) {
      if (equalsIgnoringCase(name, "Set-Cookie")) setCookies.push_back(value);
      auto [it, inserted] = response->headerFields.emplace(name, value);
      if (!inserted) it->second += ", " + value;
    }
    if (auto it = response->headerFields.find("Content-Type"); it != response->headerFields.end()) {
      response->mimeType = toLowerAscii(trimmed(std::string_view(it->second).substr(0, it->second.find(';'))));
    }
    if (auto& storage = core->configuration.cookies.storage; storage && !setCookies.empty()) {
      CurlEngine::OutsideCall outside;
      storage->storeCookies(HttpCookie::cookiesFromSetCookieLines(setCookies, request.url), *task);
    }

    auto location = response->headerFields.find("Location");
    if (request.followRedirects && isRedirectStatus(status) && location != response->headerFields.end()) {
      return redirect(status, location->second);
    }
    complete(std::move(body), std::move(response), nullptr);
  }

  void redirect(long status, const std::string& location) {
    if (auto scheme = referenceScheme(location); scheme && *scheme != "http" && *scheme != "https") {
      return fail(UrlErrorUnsupportedUrl, "The redirect leads to a scheme other than http or https.");
    }
    auto target = request.url.resolve(location);
    if (!target) return fail(UrlErrorBadServerResponse, "The redirect location is not a URL.");
    if (!target->isHttpOrHttps())
      return fail(UrlErrorUnsupportedUrl, "The redirect leads to a scheme other than http or https.");
    if (core->configuration.peerPolicy.refuseInsecureRedirects && request.url.scheme() == "https" &&
        target->scheme() == "http") {
      return fail(UrlErrorInsecureRedirect, "The redirect leads from https to http.");
    }
    if (++redirects > core->configuration.maximumRedirects)
      return fail(UrlErrorTooManyRedirects, "Too many redirects.");
    UrlRequest next = request;
    next.url = *target;
    bool dropBody =
        (status == 303 && next.method != "HEAD") || ((status == 301 || status == 302) && next.method == "POST");
    if (dropBody) {
      if (status == 303 || next.method == "POST") next.method = next.method == "HEAD" ? "HEAD" : "GET";
      next.body.reset();
      next.headers.erase("Content-Type");
      next.headers.erase("Content-Length");
      next.headers.erase("Content-Encoding");
    }
    if (!request.url.sameOrigin(next.url)) {
      // Credentials meant for one origin are not handed to another.
      next.headers.erase("Authorization");
      next.headers.erase("Cookie");
      next.headers.erase("Proxy-Authorization");
    }
    request = std::move(next);
    task->setCurrentRequest(request);
    releaseHandle();
    startHop();
  }
};

}  // namespace detail_net

using detail_net::SessionCore;
using detail_net::TaskRun;

void setConnectionGuardForTesting(ConnectionGuard guard) { detail_net::testConnectionGuard = guard; }
ConnectionGuard connectionGuardForTesting() { return detail_net::testConnectionGuard.load(); }

UrlSessionDataTask::UrlSessionDataTask(std::shared_ptr<SessionCore> core, UrlRequest request,
                                       DataTaskCompletion completion)
    : identifier_(detail_net::nextTaskIdentifier++),
      core_(std::move(core)),
      original_(request),
      current_(std::move(request)),
      completion_(std::move(completion)) {}

UrlSessionDataTask::~UrlSessionDataTask() = default;

UrlSessionDataTask::State UrlSessionDataTask::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

UrlRequest UrlSessionDataTask::currentRequest() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void UrlSessionDataTask::setCurrentRequest(const UrlRequest& request) {
  std::lock_guard lock(mutex_);
  current_ = request;
}

void UrlSessionDataTask::resume() {
  std::shared_ptr<TaskRun> run;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Suspended) return;
    state_ = State::Running;
    run = std::make_shared<TaskRun>(shared_from_this(), core_, current_);
    run_ = run;
  }
  if (core_->configurationError) {
    finish(std::nullopt, nullptr, core_->configurationError);
    return;
  }
  run->startHop();
}

void UrlSessionDataTask::cancel() {
  std::shared_ptr<TaskRun> run;
  {
    std::lock_guard lock(mutex_);
    run = run_;
  }
  if (finish(std::nullopt, nullptr,
             makeUrlError(UrlErrorCancelled, "The request was cancelled.", original_.url.absoluteString())) &&
      run) {
    // The engine lets go of the transfer's last reference, on its own thread, where the
    // handle's TLS state is freed.
    detail_net::CurlEngine::shared().remove(std::move(run));
  }
}

bool UrlSessionDataTask::finish(std::optional<Bytes> body, HttpUrlResponsePtr response, ErrorPtr error) {
  DataTaskCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Completed) return false;
    state_ = State::Completed;
    completion = std::move(completion_);
    run_.reset();
  }
  if (!completion) return true;
  if (core_->configuration.deliverOnEngineThread && detail_net::CurlEngine::isEngineThread()) {
    detail_net::CurlEngine::OutsideCall outside;
    runGuarded("a URL session task's completion",
               [&] { completion(std::move(body), std::move(response), std::move(error)); });
    return true;
  }
  detail_net::CurlEngine::deliver(core_->queue, [completion = std::move(completion), body = std::move(body),
                                                 response = std::move(response), error = std::move(error)]() mutable {
    completion(std::move(body), std::move(response), std::move(error));
  });
  return true;
}

UrlSession::UrlSession(UrlSessionConfiguration configuration)
    : core_(std::make_shared<SessionCore>(std::move(configuration))) {}

UrlSession::~UrlSession() = default;

const UrlSessionConfiguration& UrlSession::configuration() const { return core_->configuration; }
const std::shared_ptr<DispatchQueue>& UrlSession::delegateQueue() const { return core_->queue; }

namespace {

std::mutex observerMutex;
std::shared_ptr<UrlSessionTaskObserver> taskObserver;

}  // namespace

void UrlSession::setTaskObserver(std::shared_ptr<UrlSessionTaskObserver> observer) {
  std::lock_guard lock(observerMutex);
  taskObserver = std::move(observer);
}

void UrlSession::sayExtraTrustAgain() { detail_net::sayExtraTrustAgain(); }

std::string UrlSession::untrustedCertificateHint(const ErrorPtr& error) {
  return detail_net::untrustedCertificateHint(error);
}

UrlSessionDataTaskPtr UrlSession::dataTask(UrlRequest request, DataTaskCompletion completion) {
  std::shared_ptr<UrlSessionTaskObserver> observer;
  {
    std::lock_guard lock(observerMutex);
    observer = taskObserver;
  }
  if (observer) {
    UrlSessionTaskObserver::Outcome outcome;
    UrlRequest watched = request;
    try {
      outcome = observer->taskCreated(*this, watched);
      request = std::move(watched);
    } catch (...) {
      outcome = nullptr;
    }
    if (outcome) {
      completion = [outcome = std::move(outcome), completion = std::move(completion)](
                       std::optional<Bytes> body, HttpUrlResponsePtr response, ErrorPtr error) {
        try {
          outcome(body, response, error);
        } catch (...) {
        }
        if (completion) completion(std::move(body), std::move(response), std::move(error));
      };
    }
  }
  return UrlSessionDataTaskPtr(new UrlSessionDataTask(core_, std::move(request), std::move(completion)));
}

}  // namespace ztk::platform
