#include "Sandbox/Sandbox.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "Model/Channel.h"
#include "Sandbox/Pictures.h"
#include "Sandbox/Probes.h"
#include "Services/Rest/RestBuildSettings.h"

namespace ztk::sandbox {

namespace {

constexpr int kPictureWidth = 256;
constexpr int kPictureHeight = 144;

// What an image answer shows: "image:<id>:<size>..." and its kin name the picture's
// identifier after the first colon.
std::string pictureLabel(const std::string& description) {
  const auto start = description.find(':');
  if (start == std::string::npos) return description;
  const auto end = description.find(':', start + 1);
  return description.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

std::string text(const Json& object, const char* key) {
  auto it = object.is_object() ? object.find(key) : object.end();
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The server that `make` starts; what keeps it from starting (a port in use, say) is said
// under the server's name.
template <class Make>
auto started(const char* server, Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(server) + ": " + e.what());
  }
}

}  // namespace

Sandbox::Sandbox(Options options)
    : backend_(started("the HTTPS back-end", [] { return backend::LocalBackend(); })),
      signIn_(started("the sign-in site", [&] { return backend::SignInPage(options.signInPort); })),
      legal_(started("the legal-document site", [&] { return backend::ConsentPage(options.legalPort); })),
      proxy_(started("the proxy endpoint", [&] {
        return backend::ConnectProxy(
            [this](const std::string& host, std::uint16_t port) -> std::optional<std::uint16_t> {
              const auto names = hostNames();
              if (port != 443 || std::find(names.begin(), names.end(), host) == names.end()) return std::nullopt;
              return backend_.port();
            },
            options.proxyPort);
      })) {
  backend_.paintImages([](const std::string& description) {
    return paintPicture(pictureLabel(description), kPictureWidth, kPictureHeight);
  });
  auto consents = legal_.withDocumentUrls(backend_.fixture("legal-consents"));
  if (options.consentsAnswered) {
    for (auto& consent : consents) consent["status"] = 1;  // granted
  }
  backend_.setFixture("legal-consents", consents);
  // Every service signs in at the sandbox's sign-in site; Streamflix's sign-in is done once
  // the site has set its session cookie on the signed-in page.
  auto config = backend_.fixture("webview-config");
  for (auto& [service, entry] : config.items()) {
    if (entry.is_object() && entry.contains("Url")) entry["Url"] = signIn_.signInUrl();
  }
  config["flix"] = {{"Url", signIn_.signInUrl()},
                    {"DoneExpression", R"(Url.AbsolutePath == "/done" && Cookies["sid"].Value == "s-1")"},
                    {"UserAgent", "FlixAgent/1.0"}};
  backend_.setFixture("webview-config", config);
  addWalkThroughData();
}

void Sandbox::addWalkThroughData() {
  auto accounts = backend_.fixture("accounts");
  auto& profiles = accounts["flix"]["Profiles"];
  profiles.insert(profiles.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(profiles.size())),
                  Json{{"ID", "p-theo"},
                       {"Name", kPinProfileName},
                       {"ImageID", "img-theo"},
                       {"IsDefault", false},
                       {"IsPinProtected", true},
                       {"IsKids", false}});
  accounts["flix"]["Pins"]["p-theo"] = kPinProfilePin;
  backend_.setFixture("accounts", accounts);

  auto content = backend_.fixture("content");
  for (const char* category : {"Continue Watching", "Your Watchlist", "Recommended for You"}) {
    content["categories"].push_back({{"Type", 0}, {"ID", category}, {"Name", category}, {"Title", category}});
  }
  for (const auto& profile : accounts["flix"]["Profiles"]) {
    if (profile.value("IsKids", false)) continue;
    const std::string key = "flix/" + text(profile, "ID");
    if (!content["personal"].contains(key)) content["personal"][key] = content["personal"]["flix"];
  }
  backend_.setFixture("content", content);
}

std::string Sandbox::legalDocumentsUrl() const { return legal_.documentUrl(""); }

std::vector<std::string> Sandbox::testAccounts() const {
  // Each service's name as the SDK reads it from the channel lists.
  std::map<std::string, std::string> names;
  for (const char* list : {"channels-cds1", "channels-cds2"}) {
    for (const auto& entry : backend_.fixture(list)) {
      const auto channel = detail::Channel::loadFromDictionary(entry);
      if (channel && channel->ID && channel->Name) names.emplace(*channel->ID, *channel->Name);
    }
  }
  std::vector<std::string> lines;
  const Json accounts = backend_.fixture("accounts");
  for (const auto& [service, account] : accounts.items()) {
    const auto name = names.find(service);
    std::string line = (name == names.end() ? service : name->second + " (" + service + ")") + ": " +
                       text(account, "Username") + " / " + text(account, "Password");
    std::string profiles;
    for (const auto& profile : account.value("Profiles", Json::array())) {
      profiles += (profiles.empty() ? "" : ", ") + text(profile, "Name");
      if (profile.value("IsKids", false)) profiles += " (kids)";
      const std::string pin = text(account.value("Pins", Json::object()), text(profile, "ID").c_str());
      if (profile.value("IsPinProtected", false) && !pin.empty()) profiles += " (PIN " + pin + ")";
    }
    if (!profiles.empty()) line += "; profiles " + profiles;
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Sandbox::serversNotAnswering() {
  std::vector<std::string> problems;
  auto check = [&problems](const std::string& server, const std::string& problem) {
    if (!problem.empty()) problems.push_back(server + ": " + problem);
  };
  auto at = [](std::uint16_t port) { return "(127.0.0.1:" + std::to_string(port) + ")"; };
  check(
      "the HTTPS back-end " + at(backendPort()) + " through the proxy endpoint " + at(proxyPort()),
      probeHttpsThroughProxy(proxyPort(), detail::settings::contentHost, "/api/v1/global/config", caCertificatePem()));
  const auto signIn = signIn_.server().port(), legal = legal_.server().port();
  check("the sign-in site " + at(signIn), probeHttp(signIn, "/signin"));
  check("the legal-document site " + at(legal), probeHttp(legal, "/legal/"));
  return problems;
}

}  // namespace ztk::sandbox
