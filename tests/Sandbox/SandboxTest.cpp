// The sandbox back-end as a host's SDK meets it: its proxy endpoint tunnels the back-end's
// host names to its HTTPS back-end and nothing else, its answers name its own sites, each of
// its services keeps one name, its servers are checked as a host reaches them, and the
// servers under it stay sound for a long run against peers that talk too much and keep a
// port that another server listens on to that one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "LocalBackend/LocalServer.h"
#include "LocalBackend/SocketServer.h"
#include "Platform/Net/UrlSession.h"
#include "Sandbox/ChildProgram.h"
#include "Sandbox/Probes.h"
#include "Sandbox/Sandbox.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/Rest/RestBuildSettings.h"
#include "Store/TempDirectory.h"
#include "support/MainQueuePump.h"

namespace ztk::sandbox {
namespace {

namespace settings = ztk::detail::settings;

// A connection to 127.0.0.1:`port`, closed with the object.
struct Client {
  int fd = -1;
  explicit Client(std::uint16_t port) : fd(backend::SocketServer::connectToLoopback(port)) {}
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const std::string& bytes) const { return backend::SocketServer::writeAll(fd, bytes); }
  // What the peer sends until it closes, or until nothing has come for 10 s.
  std::string readToEnd() const {
    std::string text;
    char buffer[4096];
    pollfd wanted{fd, POLLIN, 0};
    while (::poll(&wanted, 1, 10000) > 0) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
};

// What one GET through the sandbox's proxy gave.
struct Got {
  long status = 0;
  Json body;
  ErrorPtr error;
};

class SandboxTest : public ::testing::Test {
 protected:
  Got get(const std::string& url) { return get(sandbox, url); }
  Got get(const Sandbox& through, const std::string& url) {
    platform::UrlSessionConfiguration configuration;
    configuration.cookies = platform::UrlSessionCookies::none();
    configuration.proxy = platform::UrlSessionProxy{"127.0.0.1", through.proxyPort()};
    // No resolver override: the back-end's host names reach the sandbox through its proxy.
    configuration.testHooks.extraTrustedCaPem = through.caCertificatePem();
    platform::UrlSession session(configuration);
    auto got = std::make_shared<Got>();
    bool done = false;
    auto task = session.dataTask(
        platform::UrlRequest(*platform::Url::parse(url)),
        [got, &done](std::optional<platform::Bytes> body, platform::HttpUrlResponsePtr response, ErrorPtr error) {
          got->status = response ? response->statusCode : 0;
          if (body) got->body = Json::parse(body->begin(), body->end(), nullptr, false);
          got->error = std::move(error);
          platform::MainQueue::shared().post([&done] { done = true; });
        });
    task->resume();
    EXPECT_TRUE(ztk::test::pumpUntil([&] { return done; }, std::chrono::seconds(60))) << url;
    return *got;
  }

  Sandbox sandbox{Sandbox::Options{}};
};

TEST_F(SandboxTest, TunnelsTheBackEndHostsAndNamesItsOwnSites) {
  const auto config = get(std::string("https://") + settings::contentHost + "/api/v1/global/config");
  ASSERT_EQ(config.status, 200) << (config.error ? config.error->localizedDescription() : "");
  EXPECT_EQ(config.body["CDSUrls"], Json(backend::LocalBackend::contentBases()));

  const auto signIn = get(backend::LocalBackend::channelBase(0) + "settings/flix/credentials/webview/config");
  ASSERT_EQ(signIn.status, 200);
  EXPECT_EQ(signIn.body.value("Url", ""), sandbox.signInUrl());

  const auto consents =
      get(std::string("https://") + settings::accountHost + "/v1/legal/consents?filter[actionable]=true");
  ASSERT_EQ(consents.status, 200);
  ASSERT_FALSE(consents.body["data"].empty());
  for (const auto& consent : consents.body["data"]) {
    EXPECT_TRUE(consent.value("url", "").starts_with(sandbox.legalDocumentsUrl())) << consent.dump();
  }
  EXPECT_EQ(sandbox.proxyTargets(),
            (std::vector<std::string>{std::string(settings::contentHost) + ":443",
                                      "cds1" + std::string(settings::contentDomainSuffix) + ":443",
                                      std::string(settings::accountHost) + ":443"}));
}

// The legal consents a sandbox starts with: the required ones pending, for a host that shows
// the consent screens; none pending with consentsAnswered, for a host without a window, whose
// content and search calls would otherwise end with the consent-required error.
TEST_F(SandboxTest, StartsWithTheConsentsPendingOrAnswered) {
  const std::string url =
      std::string("https://") + settings::accountHost + "/v1/legal/consents?filter[actionable]=true";
  auto requiredPending = [](const Got& got) {
    bool pending = false;
    for (const auto& consent : got.body["data"]) {
      pending = pending || (consent.value("mandatory", false) && consent.value("status", -1) == 0);
    }
    return pending;
  };
  const auto pending = get(url);
  ASSERT_EQ(pending.status, 200);
  EXPECT_TRUE(requiredPending(pending)) << pending.body.dump();

  Sandbox answered(Sandbox::Options{.consentsAnswered = true});
  const auto none = get(answered, url);
  ASSERT_EQ(none.status, 200) << (none.error ? none.error->localizedDescription() : "");
  EXPECT_EQ(none.body["data"], Json::array());
  ASSERT_FALSE(answered.backend().legalConsents().empty());
  for (const auto& consent : answered.backend().legalConsents()) {
    EXPECT_EQ(consent.value("status", -1), 1) << consent.dump();  // granted
  }
}

// The sandbox is no open proxy: a tunnel goes only to the back-end's host names on port 443,
// and a request that is not CONNECT is refused.
TEST_F(SandboxTest, RefusesEveryOtherTarget) {
  struct Case {
    const char* request;
    const char* answer;
  } cases[] = {
      {"CONNECT example.com:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
      {"CONNECT 127.0.0.1:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
      {"CONNECT api.content-ztk.test.evil.example:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
      {"CONNECT api.content-ztk.test:22 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
      {"CONNECT api.content-ztk.test:+443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
      {"CONNECT api.content-ztk.test HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
      {"GET http://api.content-ztk.test/api/v1/global/config HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
  };
  for (const auto& c : cases) {
    Client client(sandbox.proxyPort());
    ASSERT_TRUE(client.send(c.request)) << c.request;
    EXPECT_TRUE(client.readToEnd().starts_with(c.answer)) << c.request;
  }
  EXPECT_TRUE(sandbox.backend().requests().empty());
}

// Known fault: both content bases listed "cine", one as "Cinema Plus", one as "Cinema Plus
// HD". The listing keeps the name of the base that answered last and finds a service by
// name, so a service object a host kept from one listing was not found after the next one.
TEST_F(SandboxTest, EachServiceHasOneNameWhicheverBaseAnswersLast) {
  using detail::ChannelManagerService;
  std::vector<ChannelManagerService::ChannelList> lists;
  std::map<std::string, std::set<std::string>> names;
  for (const char* fixture : {"channels-cds1", "channels-cds2"}) {
    auto& list = lists.emplace_back();
    for (const auto& entry : sandbox.backend().fixture(fixture)) {
      list.push_back(detail::Channel::loadFromDictionary(entry));
      names[list.back()->ID.value_or("")].insert(list.back()->Name.value_or(""));
    }
  }
  for (const auto& [id, itsNames] : names) EXPECT_EQ(itsNames.size(), 1u) << id;
  auto listed = [](const std::vector<ChannelManagerService::ChannelList>& arrived) {
    std::map<std::string, std::string> byId;
    for (const auto& channel :
         ChannelManagerService::filterChannels(ChannelManagerService::mergeChannelLists(arrived))) {
      byId[channel->ID.value_or("")] = channel->Name.value_or("");
    }
    return byId;
  };
  const auto secondLast = listed({lists[0], lists[1]});
  EXPECT_EQ(secondLast.count("cine"), 1u);
  EXPECT_EQ(listed({lists[1], lists[0]}), secondLast);
}

// Known fault: the accounts were listed under the services' ids alone, which the SDK does not
// show a user.
TEST_F(SandboxTest, ListsEachTestAccountUnderItsServicesNameAndId) {
  EXPECT_EQ(
      sandbox.testAccounts(),
      (std::vector<std::string>{
          "Cinema Plus (cine): ben@example.test / noir-2",
          "Streamflix (flix): anna@example.test / harbour-1; profiles Anna, Theo (PIN 2468), Kids (kids) (PIN 1234)",
          "Kidstube (kids): cara@example.test / bunny-3"}));
}

// The manual page tells a host developer which titles a search of each service finds; it
// names each service as the test accounts do, and what the sandbox's search can find there.
TEST_F(SandboxTest, TheManualListsWhatASearchOfEachServiceFinds) {
  const std::string manual = test::readFile(ZTK_SANDBOX_MANUAL);
  const auto start = manual.find("\n.SH WHAT A SEARCH FINDS\n");
  ASSERT_NE(start, std::string::npos) << "no such section in " << ZTK_SANDBOX_MANUAL;
  const std::string section = manual.substr(start, manual.find("\n.SH ", start + 1) - start);
  const Json searchable = sandbox.backend().fixture("content")["search"];
  const auto accounts = sandbox.testAccounts();
  ASSERT_FALSE(accounts.empty());
  for (const auto& account : accounts) {
    // "Streamflix (flix): ..."
    const std::string service = account.substr(0, account.find(": "));
    const std::string id = service.substr(service.rfind('(') + 1, service.size() - service.rfind('(') - 2);
    std::string titles;
    for (const auto& item : searchable.value(id, Json::array())) {
      titles += (titles.empty() ? "" : ", ") + item.value("Title", "");
    }
    EXPECT_NE(section.find("\n.B " + service + "\n" + (titles.empty() ? "nothing" : titles) + "\n"), std::string::npos)
        << service << ": " << titles << " in:\n"
        << section;
  }
}

TEST_F(SandboxTest, ItsServersAnswerAsAHostReachesThem) {
  EXPECT_EQ(sandbox.serversNotAnswering(), std::vector<std::string>{});
  EXPECT_EQ(sandbox.backend().requests("GET", "/api/v1/global/config").size(), 1u);
  EXPECT_EQ(sandbox.proxyTargets(), std::vector<std::string>{std::string(settings::contentHost) + ":443"});
}

// A CA certificate of its own, made with the `openssl` command.
std::string anotherCa() {
  test::TempDirectory folder;
  const auto key = (folder.path() / "key.pem").string(), certificate = (folder.path() / "ca.pem").string();
  test::Child openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-subj", "/CN=Another CA", "-days", "1", "-keyout", key, "-out", certificate});
  EXPECT_EQ(openssl.exitStatus(), 0) << openssl.output();
  return test::readFile(certificate);
}

// What a probe says when a server does not answer as a host needs it to.
TEST(SandboxProbes, SayWhatKeepsAServerFromAnswering) {
  // A port bound but not listened on refuses connections, and no one else takes it meanwhile.
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t refusing = ntohs(address.sin_port);

  using backend::RawServer;
  RawServer closing(RawServer::Behaviour::CloseWithoutReply);
  RawServer missing(RawServer::Behaviour::Reply, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  RawServer endless(RawServer::Behaviour::Endless, "HTTP/1.1 200 OK\r\n", "X-More: more\r\n");
  Sandbox sandbox{Sandbox::Options{}};
  // A proxy that tunnels every name to the back-end, whose certificate does not name them all.
  backend::ConnectProxy anyName(
      [&sandbox](const std::string&, std::uint16_t) -> std::optional<std::uint16_t> { return sandbox.backendPort(); });
  const std::string ca = sandbox.caCertificatePem();
  const std::string host = settings::contentHost;
  const std::string config = "/api/v1/global/config";
  struct Case {
    const char* what;
    std::string problem;
    const char* says;
  } cases[] = {
      {"nothing listens", probeHttp(refusing, "/"), "connect: Connection refused"},
      {"closes at once", probeHttp(closing.port(), "/"), "closed without an answer"},
      {"answers 404", probeHttp(missing.port(), "/"), "answered HTTP/1.1 404 Not Found"},
      {"a head without end", probeHttp(endless.port(), "/"), "the answer's head does not end"},
      {"no proxy", probeHttpsThroughProxy(refusing, host, config, ca), "connect: Connection refused"},
      {"the proxy refuses", probeHttpsThroughProxy(sandbox.proxyPort(), "example.com", config, ca),
       "the proxy answered HTTP/1.1 403 Forbidden"},
      {"another name", probeHttpsThroughProxy(anyName.port(), "example.com", config, ca),
       "the certificate is not trusted: hostname mismatch"},
      {"another CA", probeHttpsThroughProxy(sandbox.proxyPort(), host, config, anotherCa()),
       "the certificate is not trusted: unable to get local issuer certificate"},
      {"no CA", probeHttpsThroughProxy(sandbox.proxyPort(), host, config, "no certificate"), "the CA certificate"},
      {"not found", probeHttpsThroughProxy(sandbox.proxyPort(), host, "/api/v1/none", ca), "answered HTTP/1.1 404 "},
      {"answers", probeHttpsThroughProxy(sandbox.proxyPort(), host, config, ca), ""},
  };
  ::close(bound);
  for (const auto& c : cases) {
    if (*c.says == 0) {
      EXPECT_EQ(c.problem, "") << c.what;
    } else {
      EXPECT_NE(c.problem.find(c.says), std::string::npos) << c.what << ": " << c.problem;
    }
  }
}

// A head that never ends is cut at the bound and answered, instead of being read for ever.
TEST(SandboxServers, AnswerAnEndlessHeadAtTheBound) {
  backend::ConnectProxy proxy;
  Client client(proxy.port());
  ASSERT_TRUE(client.send("CONNECT " + std::string(backend::SocketServer::kMaxHeadBytes - 8, 'a')));
  EXPECT_TRUE(client.readToEnd().starts_with("HTTP/1.1 405 "));
}

// A server that runs for long keeps only its open connections: one that was served is closed.
TEST(SandboxServers, CloseTheConnectionsTheyServed) {
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  backend::SocketServer server([](int socket) { backend::SocketServer::writeAll(socket, "bye"); });
  const auto before = openFiles();
  for (int i = 0; i < 200; ++i) {
    Client client(server.port());
    ASSERT_EQ(client.readToEnd(), "bye");
  }
  EXPECT_EQ(server.connections(), 200);
  EXPECT_LT(openFiles() - before, 10);
}

// Connections whose local end is 127.0.0.1:`port` and that are in TIME_WAIT, as the kernel
// lists them.
int timeWaitOn(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)), port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    fields >> slot >> localAddress >> remoteAddress >> state;
    if (localAddress == local && state == "06") ++count;
  }
  return count;
}

// Known fault: the HTTP servers took the library's socket options (SO_REUSEPORT), so a second
// server bound a port that a running one listened on and the kernel shared its connections
// between them. Both kinds of server refuse such a port, saying which and why, and still take
// a port at once whose earlier server has stopped while its connections linger in TIME_WAIT.
TEST(SandboxServers, RefuseAPortListenedOnAndTakeOneLeftInTimeWait) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  using Start = std::function<std::shared_ptr<void>(std::uint16_t port, std::uint16_t & listening)>;
  struct Kind {
    const char* what;
    Start start;
  } kinds[] = {
      {"the socket server",
       [&](std::uint16_t port, std::uint16_t& listening) {
         auto server = std::make_shared<backend::SocketServer>(
             [&](int socket) {
               backend::SocketServer::readRequestHead(socket);
               backend::SocketServer::writeAll(socket, answer);
             },
             port);
         listening = server->port();
         return std::shared_ptr<void>(server);
       }},
      {"the HTTP server",
       [](std::uint16_t port, std::uint16_t& listening) {
         auto server =
             std::make_shared<backend::LocalServer>(backend::LocalServer::Options{.tls = false, .port = port});
         server->route("/", [](const backend::RecordedRequest&) { return backend::ScriptedAnswer{}; });
         server->start();
         listening = server->port();
         return std::shared_ptr<void>(server);
       }},
  };
  // One request that the server answers and then closes: the server's end lingers.
  auto served = [](std::uint16_t port) {
    Client client(port);
    return client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n") &&
           client.readToEnd().starts_with("HTTP/1.1 200 ");
  };
  for (const auto& kind : kinds) {
    std::uint16_t port = 0, unused = 0;
    auto first = kind.start(0, port);
    try {
      kind.start(port, unused);
      ADD_FAILURE() << kind.what << " listened on a port that another one listens on";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use")
          << kind.what;
    }
    ASSERT_TRUE(served(port)) << kind.what << ": the first one still serves";
    ASSERT_TRUE(test::pumpUntil([&] { return timeWaitOn(port) > 0; }, std::chrono::seconds(10))) << kind.what;
    first.reset();
    std::uint16_t again = 0;
    std::shared_ptr<void> next;
    ASSERT_NO_THROW(next = kind.start(port, again)) << kind.what << " after an earlier one on the port stopped";
    EXPECT_EQ(again, port);
    EXPECT_TRUE(served(port)) << kind.what;
  }
}

}  // namespace
}  // namespace ztk::sandbox
