#include "LocalBackend/LocalBackend.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "LocalBackend/Fixtures.h"
#include "LocalBackend/TestCertificates.h"
#include "Services/Rest/RestBuildSettings.h"

#ifdef ZTK_LOCAL_BACKEND_TEST_KEY
#include <cryptopp/algparam.h>
#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>

#include <sstream>

#include "LocalBackend/TestKey.h"
#include "Services/Crypto/AccessInfoScheme.h"
#include "Services/Crypto/CryptoSettings.h"
#endif

namespace ztk::backend {

namespace {

namespace settings = ztk::detail::settings;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The decoded segments of a raw path, without the empty first one.
std::vector<std::string> segmentsOf(const std::string& rawPath) {
  std::vector<std::string> segments;
  std::size_t start = rawPath.starts_with('/') ? 1 : 0;
  while (start <= rawPath.size()) {
    auto slash = rawPath.find('/', start);
    if (slash == std::string::npos) slash = rawPath.size();
    segments.push_back(percentDecoded(rawPath.substr(start, slash - start)));
    start = slash + 1;
  }
  return segments;
}

// "*" matches any run of characters, everything else itself.
bool globMatches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string hostOf(const RecordedRequest& request) {
  std::string host = lower(request.header("Host"));
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    host.resize(colon);
  }
  return host;
}

// Whether a request to `host` is one that a fault or a hold names: each of its method and
// host when given, and its path pattern.
template <typename Rule>
bool namesRequest(const Rule& rule, const RecordedRequest& request, const std::string& host) {
  return (rule.method.empty() || rule.method == request.method) && (rule.host.empty() || rule.host == host) &&
         globMatches(rule.path, request.rawPath);
}

ScriptedAnswer json(const Json& value, int status = 200) {
  return ScriptedAnswer{status, {}, value.dump(), "application/json; charset=utf-8"};
}

ScriptedAnswer failure(int status, const std::string& title, const std::string& message) {
  return json(Json{{"Title", title}, {"Message", message}}, status);
}

ScriptedAnswer notFound() { return failure(404, "Not found", "No such resource."); }
ScriptedAnswer contentNotFound() { return ScriptedAnswer{432, {}, "The content is not available.", "text/plain"}; }

std::optional<Json> parsed(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

const Json* member(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string textOf(const Json& object, const std::string& key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string queryValue(const std::string& query, const std::string& rawKey) {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == rawKey) return eq == std::string::npos ? "" : percentDecoded(pair.substr(eq + 1));
    start = amp + 1;
  }
  return {};
}

std::string baseHost(int index) { return "cds" + std::to_string(index + 1) + settings::contentDomainSuffix; }

// The back-end's clock for "Updated": one second per update from a fixed start.
std::string wireDate(int secondsAfterStart) {
  const int day = 1 + secondsAfterStart / 86400;
  const int rest = secondsAfterStart % 86400;
  char text[40];
  std::snprintf(text, sizeof text, "2024-06-%02dT%02d:%02d:%02d.000000Z", day, rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

}  // namespace

LocalBackend::LocalBackend() : server_(LocalServer::Options{}) {
  for (const auto& [name, text] : fixtureTexts()) {
    auto value = parsed(text);
    if (!value) throw std::runtime_error("fixture " + name + " is not JSON");
    fixtures_[name] = std::move(*value);
  }
  fixtures_["global-config"] = Json{{"CDSUrls", contentBases()}};
  server_.fallback([this](const RecordedRequest& request) { return handle(request); });
  server_.start();
}

LocalBackend::~LocalBackend() = default;

std::vector<std::string> LocalBackend::contentBases() { return {"https://" + baseHost(0), "https://" + baseHost(1)}; }

std::vector<std::string> LocalBackend::hostNames() {
  return {settings::accountHost, settings::contentHost, baseHost(0), baseHost(1)};
}

std::string LocalBackend::channelBase(int index) { return contentBases().at(index) + "/api/v10/"; }

platform::UrlSessionTestHooks LocalBackend::sessionHooks() const {
  platform::UrlSessionTestHooks hooks;
  hooks.extraTrustedCaPem = server_.caCertificatePem();
  for (const auto& host : hostNames()) hooks.resolverOverrides.push_back({host, 443, server_.port()});
  // It listens on loopback, which sessions for outside input (page scripts) refuse otherwise.
  hooks.allowNonPublicAddresses = true;
  return hooks;
}

std::vector<RecordedRequest> LocalBackend::requests(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    if ((method.empty() || request.method == method) && globMatches(path, request.rawPath)) out.push_back(request);
  }
  return out;
}

void LocalBackend::inject(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void LocalBackend::setFixture(const std::string& name, Json value) {
  std::lock_guard lock(mutex_);
  fixtures_[name] = std::move(value);
}

Json LocalBackend::fixture(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = fixtures_.find(name);
  return it == fixtures_.end() ? Json() : it->second;
}

void LocalBackend::requireAccessToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  requiredAccessToken_ = std::move(token);
}

void LocalBackend::acceptRefreshToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  refreshToken_ = std::move(token);
}

std::optional<std::string> LocalBackend::currentAccessToken() const {
  std::lock_guard lock(mutex_);
  return requiredAccessToken_;
}

Json LocalBackend::linkedServices() const {
  std::lock_guard lock(mutex_);
  return fixtures_.at("linked-services");
}

Json LocalBackend::legalConsents() const {
  std::lock_guard lock(mutex_);
  return fixtures_.at("legal-consents");
}

std::vector<Json> LocalBackend::telemetryEvents() const {
  std::lock_guard lock(mutex_);
  return telemetryEvents_;
}

std::optional<ScriptedAnswer> LocalBackend::takeFault(const RecordedRequest& request, const std::string& host) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!namesRequest(*it, request, host)) continue;
    ScriptedAnswer answer = it->answer;
    if (--it->times <= 0) faults_.erase(it);
    return answer;
  }
  return std::nullopt;
}

void LocalBackend::hold(std::string method, std::string path, std::shared_future<void> release) {
  hold(std::move(method), std::string(), std::move(path), std::move(release));
}

void LocalBackend::hold(std::string method, std::string host, std::string path, std::shared_future<void> release) {
  std::lock_guard lock(holdsMutex_);
  holds_.push_back({std::move(method), std::move(host), std::move(path), std::move(release)});
}

int LocalBackend::heldRequests() const {
  std::lock_guard lock(holdsMutex_);
  return heldRequests_;
}

void LocalBackend::paintImages(ImagePainter painter) {
  std::lock_guard lock(mutex_);
  painter_ = std::move(painter);
}

ScriptedAnswer LocalBackend::picture(const std::string& description) const {
  return ScriptedAnswer{200, {}, painter_ ? painter_(description) : description, "image/png"};
}

ScriptedAnswer LocalBackend::handle(const RecordedRequest& request) {
  const std::string host = hostOf(request);
  std::optional<std::shared_future<void>> release;
  {
    std::lock_guard lock(holdsMutex_);
    for (const auto& hold : holds_) {
      if (namesRequest(hold, request, host)) {
        release = hold.release;
        ++heldRequests_;
        break;
      }
    }
  }
  if (release) release->wait_for(std::chrono::seconds(10));
  std::lock_guard lock(mutex_);
  if (auto fault = takeFault(request, host)) return *fault;
  const auto segments = segmentsOf(request.rawPath);
  const bool refresh = host == settings::accountHost && request.rawPath == "/v1/auth/refresh-token";
  if (!refresh && requiredAccessToken_ && request.header("Authorization") != "Bearer " + *requiredAccessToken_) {
    return failure(401, "Unauthorized", "The access token is not valid.");
  }
  if (host == settings::accountHost && segments.size() >= 2 && segments[0] == "v1") return account(request, segments);
  if (host == settings::contentHost && segments.size() >= 3 && segments[0] == "api" && segments[1] == "v1") {
    if (request.method == "GET" && request.rawPath == "/api/v1/global/config") return json(fixtures_["global-config"]);
    if (request.method == "GET" && request.rawPath == "/api/v1/content/personal/category") {
      return json(fixtures_["content"]["categories"]);
    }
    return notFound();
  }
  for (int base = 0; base < 2; ++base) {
    if (host == baseHost(base) && segments.size() >= 3 && segments[0] == "api" && segments[1] == "v10") {
      return content(request, segments, base);
    }
  }
  return notFound();
}

ScriptedAnswer LocalBackend::content(const RecordedRequest& request, const std::vector<std::string>& s, int base) {
  const Json& content = fixtures_["content"];
  const std::string& get = request.method;
  const std::size_t n = s.size();
  if (s[2] == "content") {
    if (n == 3 && get == "GET") return json(fixtures_["channels-cds" + std::to_string(base + 1)]);
    if (n < 4) return notFound();
    const std::string& id = s[3];
    if (n == 4 && get == "GET") {
      const Json* children = member(content["children"], id);
      return children ? json(*children) : contentNotFound();
    }
    if (n == 5 && s[4] == "details" && get == "GET") {
      const Json* details = member(content["details"], id);
      return details ? json(*details) : contentNotFound();
    }
    if (n == 6 && s[4] == "search" && get == "GET") {
      const std::string terms = lower(s[5]);
      Json results = Json::array();
      if (const Json* items = member(content["search"], id)) {
        for (const auto& item : *items) {
          if (lower(textOf(item, "Title")).find(terms) != std::string::npos) results.push_back(item);
        }
      }
      return json(Json{{"ID", "search-" + s[5]}, {"Results", results}});
    }
    if ((n == 5 || n == 6) && s[4] == "personal" && get == "POST") {
      const std::string key = n == 6 ? id + "/" + s[5] : id;
      const Json* items = member(content["personal"], key);
      if (!items) return contentNotFound();
      auto plaintext = canDecryptBodies() ? decryptBody(request.body) : std::optional<std::string>("{}");
      auto credentials = plaintext ? parsed(*plaintext) : std::nullopt;
      if (!credentials) return failure(400, "Bad request", "The body cannot be read.");
      if (auto refusal = refuseCredentials(id, *credentials)) return *refusal;
      return json(Json{{"ContentItems", *items},
                       {"CredentialsCachedState", issueCachedState(id)},
                       {"CredentialsCachedStateVersion", 1}});
    }
    if (n >= 5 && s[4] == "image" && get == "GET") {
      const std::string size = queryValue(request.query, "size");
      if (n == 5) return picture("image:" + id + ":" + size);
      if (n == 6 && s[5] == "masthead")
        return picture("masthead:" + id + ":" + size + ":" + queryValue(request.query, "type"));
      if (n == 6 && s[5] == "overlay") return picture("overlay:" + id);
    }
    return notFound();
  }
  if (s[2] == "image" && n == 4 && get == "GET") {
    return picture("image:" + s[3] + ":" + queryValue(request.query, "size") + ":" +
                   queryValue(request.query, "sizingmode"));
  }
  if (s[2] == "settings" && n >= 5 && s[4] == "credentials") {
    return channelSettings(request, s[3], std::vector<std::string>(s.begin() + 5, s.end()));
  }
  return notFound();
}

ScriptedAnswer LocalBackend::channelSettings(const RecordedRequest& request, const std::string& channel,
                                             const std::vector<std::string>& rest) {
  const std::string path = [&] {
    std::string joined;
    for (const auto& part : rest) joined += "/" + part;
    return joined;
  }();
  if (path == "/webview/config" && request.method == "GET") {
    const Json* config = member(fixtures_["webview-config"], channel);
    return config ? json(*config) : contentNotFound();
  }
  if (request.method != "POST") return notFound();
  auto plaintext = canDecryptBodies() ? decryptBody(request.body) : std::optional<std::string>("{}");
  auto body = plaintext ? parsed(*plaintext) : std::nullopt;
  if (!body) return failure(400, "Bad request", "The body cannot be read.");
  const Json* account = member(fixtures_["accounts"], channel);
  if (path == "/webview/validate") {
    if (!account) return contentNotFound();
    // The login is good when the collected form fields hold the account's name and password.
    bool named = !canDecryptBodies(), passworded = !canDecryptBodies();
    if (const Json* fields = member(*body, "Fields"); fields && fields->is_object()) {
      for (const auto& [key, value] : fields->items()) {
        if (!value.is_string()) continue;
        named = named || value == (*account)["Username"];
        passworded = passworded || value == (*account)["Password"];
      }
    }
    if (!named || !passworded) return json(Json{{"Success", false}, {"Message", "Wrong user name or password."}});
    return json(Json{{"Success", true},
                     {"Message", nullptr},
                     {"CachedState", issueCachedState(channel)},
                     {"CachedStateVersion", 1},
                     {"Username", (*account)["Username"]}});
  }
  if (path == "/profiles") {
    if (!account) return failure(436, "Profiles", "The service lists no profiles.");
    if (auto refusal = refuseCredentials(channel, *body)) return *refusal;
    return json((*account)["Profiles"]);
  }
  if (path == "/profiles/validate") {
    if (!account) return failure(436, "Profiles", "The service lists no profiles.");
    if (auto refusal = refuseCredentials(channel, *body)) return *refusal;
    if (canDecryptBodies()) {
      const std::string profileID = textOf(*body, "ProfileID");
      const Json* profile = nullptr;
      for (const auto& candidate : (*account)["Profiles"]) {
        if (textOf(candidate, "ID") == profileID) profile = &candidate;
      }
      if (!profile) return failure(438, "Profile", "No such profile.");
      const Json* pin = member((*account)["Pins"], profileID);
      if (pin && textOf(*body, "PIN") != pin->get<std::string>()) return failure(439, "PIN", "The PIN does not match.");
    }
    return json(Json{{"Success", true},
                     {"Message", nullptr},
                     {"CachedState", issueCachedState(channel)},
                     {"CachedStateVersion", 1},
                     {"Username", (*account)["Username"]}});
  }
  return notFound();
}

ScriptedAnswer LocalBackend::account(const RecordedRequest& request, const std::vector<std::string>& s) {
  const std::string& method = request.method;
  if (request.rawPath == "/v1/auth/refresh-token" && method == "POST") {
    if (!refreshToken_ || request.header("Authorization") != "Bearer " + *refreshToken_) {
      return failure(401, "Unauthorized", "The refresh token is not valid.");
    }
    ++tokenGeneration_;
    const std::string access = "access-" + std::to_string(tokenGeneration_);
    refreshToken_ = "refresh-" + std::to_string(tokenGeneration_);
    requiredAccessToken_ = access;
    return json(Json{{"data", {{"AccessToken", access}, {"RefreshToken", *refreshToken_}}}});
  }
  if (request.rawPath == "/v1/services/linked") {
    Json& stored = fixtures_["linked-services"];
    const std::string since = queryValue(request.query, "filter%5Bupdated_gt%5D");
    auto changedSince = [&](const Json& info) { return since.empty() || textOf(info, "Updated") > since; };
    if (method == "GET") {
      Json data = Json::array();
      for (const auto& info : stored) {
        if (changedSince(info)) data.push_back(info);
      }
      return json(Json{{"data", data}});
    }
    if (method == "PATCH") {
      auto body = parsed(request.body);
      const Json* sent = body ? member(*body, "data") : nullptr;
      if (!sent || !sent->is_array()) return failure(400, "Bad request", "Expected a data list.");
      for (Json info : *sent) {
        const std::string id = textOf(info, "ID");
        if (id.empty()) continue;
        info["Updated"] = nextUpdated();
        auto same = std::find_if(stored.begin(), stored.end(), [&](const Json& s) { return textOf(s, "ID") == id; });
        if (same != stored.end()) {
          *same = info;
        } else {
          stored.push_back(info);
        }
      }
      Json data = Json::array();
      for (const auto& info : stored) {
        if (changedSince(info)) data.push_back(info);
      }
      return json(Json{{"data", data}});
    }
  }
  if (request.rawPath == "/v1/services/telemetry" && method == "POST") {
    auto body = parsed(request.body);
    const Json* event = body ? member(*body, "data") : nullptr;
    if (!event || !event->is_object()) return failure(400, "Bad request", "Expected a data object.");
    telemetryEvents_.push_back(*event);
    return json(Json::object());
  }
  if (s.size() >= 3 && s[1] == "legal" && s[2] == "consents") {
    Json& consents = fixtures_["legal-consents"];
    if (s.size() == 3 && method == "GET") {
      if (queryValue(request.query, "filter[actionable]") != "true") return failure(400, "Bad request", "filter");
      Json data = Json::array();
      for (const auto& consent : consents) {
        if (consent.value("actionable", false) && consent.value("status", 0) == 0) data.push_back(consent);
      }
      return json(Json{{"data", data}});
    }
    if (s.size() == 5 && method == "POST") {
      auto consent =
          std::find_if(consents.begin(), consents.end(), [&](const Json& c) { return textOf(c, "id") == s[3]; });
      if (consent == consents.end()) return notFound();
      if (s[4] == "grant") {
        (*consent)["status"] = 1;
      } else if (s[4] == "revoke") {
        (*consent)["status"] = 2;
      } else if (s[4] == "snooze") {
        (*consent)["snoozed_at"] = nextUpdated();
        (*consent)["actionable"] = false;
      } else {
        return failure(400, "Bad request", "Unknown action.");
      }
      return json(Json{{"data", *consent}});
    }
  }
  return notFound();
}

std::optional<ScriptedAnswer> LocalBackend::refuseCredentials(const std::string& channel,
                                                              const Json& credentials) const {
  if (!canDecryptBodies()) return std::nullopt;
  const Json* account = member(fixtures_.at("accounts"), channel);
  const std::string state = textOf(credentials, "CachedState");
  const bool issued =
      !state.empty() && (state == "state-" + channel + "-0" ||
                         std::find(issuedStates_.begin(), issuedStates_.end(), state) != issuedStates_.end());
  const bool named = account && textOf(credentials, "Username") == textOf(*account, "Username") &&
                     textOf(credentials, "Password") == textOf(*account, "Password");
  if (issued || named) return std::nullopt;
  return failure(437, "Login failed", "The service refused the login.");
}

std::string LocalBackend::issueCachedState(const std::string& channel) {
  std::string state = "state-" + channel + "-" + std::to_string(++stateGeneration_);
  issuedStates_.push_back(state);
  return state;
}

std::string LocalBackend::nextUpdated() { return wireDate(++updateGeneration_); }

#ifdef ZTK_LOCAL_BACKEND_TEST_KEY

namespace {

ztk::detail::AccessInfoScheme::Decryptor loadDecryptor() {
  std::istringstream file(backendTestKeyPem());
  std::string line, base64;
  while (std::getline(file, line)) {
    if (!line.starts_with("-----")) base64 += line;
  }
  std::string der;
  CryptoPP::StringSource decode(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
  ztk::detail::AccessInfoScheme::Decryptor decryptor;
  CryptoPP::StringSource source(der, true);
  decryptor.AccessKey().Load(source);
  return decryptor;
}

}  // namespace

bool LocalBackend::canDecryptBodies() { return true; }

std::optional<std::string> LocalBackend::decryptBody(const std::string& body) {
  namespace s = ztk::detail::settings;
  static std::mutex mutex;
  static const auto decryptor = loadDecryptor();
  std::lock_guard lock(mutex);
  const CryptoPP::AlgorithmParameters parameters = CryptoPP::MakeParameters(
      CryptoPP::Name::KeyDerivationParameters(),
      CryptoPP::ConstByteArrayParameter(s::keyDerivationParameters.data(), s::keyDerivationParameters.size()))(
      CryptoPP::Name::EncodingParameters(),
      CryptoPP::ConstByteArrayParameter(s::encodingParameters.data(), s::encodingParameters.size()));
  CryptoPP::AutoSeededRandomPool rng;
  try {
    const auto* cipher = reinterpret_cast<const CryptoPP::byte*>(body.data());
    std::string plaintext(decryptor.MaxPlaintextLength(body.size()), '\0');
    auto result =
        decryptor.Decrypt(rng, cipher, body.size(), reinterpret_cast<CryptoPP::byte*>(plaintext.data()), parameters);
    if (!result.isValidCoding) return std::nullopt;
    plaintext.resize(result.messageLength);
    return plaintext;
  } catch (const CryptoPP::Exception&) {
    return std::nullopt;
  }
}

#else

bool LocalBackend::canDecryptBodies() { return false; }

std::optional<std::string> LocalBackend::decryptBody(const std::string&) { return std::nullopt; }

#endif

}  // namespace ztk::backend
