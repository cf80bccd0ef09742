#include "Connect/Facade.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Common/NSStringAdditions.h"
#include "Connect/SdkLinkScreens.h"
#include "Connect/WindowConsentScreens.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/Dispatch/Guard.h"
#include "Platform/Log/Log.h"
#include "Services/Rest/BuildKeys.h"
#include "Services/Rest/RestService.h"
#include "Services/Rest/UserTokens.h"
#include "Services/Telemetry/TelemetryEvent.h"

namespace ztk::detail {

namespace {

// The value under `key` when it is a text, else none.
std::optional<std::string> text(const Json& dictionary, const char* key) {
  auto it = dictionary.find(key);
  if (it == dictionary.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "Reset" and its kin: a true boolean, a non-zero number, or a text that reads as true
// ("YES", "Y", "true", "T" in any case, or a non-zero integer).
bool readsAsTrue(const Json& dictionary, const char* key) {
  auto it = dictionary.find(key);
  if (it == dictionary.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (!it->is_string()) return false;
  std::string value = it->get<std::string>();
  value.erase(0, value.find_first_not_of(" \t\r\n"));
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  if (value == "yes" || value == "y" || value == "true" || value == "t") return true;
  long long number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  return ec == std::errc() && end == value.data() + value.size() && number != 0;
}

const char* setOrNot(const std::optional<std::string>& value) { return isNullOrEmpty(value) ? "not set" : "set"; }

// A build made with the test values of its source tree works only against the local
// back-end and the sandbox: a host that ships it by mistake hears of it at each configure().
void warnOfTestKeys() {
  if constexpr (settings::testKeySet || settings::testAppToken) {
    std::string which;
    if (settings::testKeySet) which = fmt::format("the test cryptographic key set '{}'", settings::keySetName);
    if (settings::testAppToken) which += std::string(which.empty() ? "" : " and ") + "the test application token";
    ZTK_LOG_WARN("This build of the SDK runs with TEST keys ({}): it is not for release", which);
  }
}

}  // namespace

Facade::Facade(FacadeServices services) : services_(std::move(services)) {}

std::unique_ptr<Facade> Facade::createShared() {
  auto logger = CustomLogger::sharedInstance();
  platform::log::addLogger(logger);
  // The order in which the services come into being: the transport reads its header values
  // (user agent, device identifier, locale) at its creation, and the endpoint client's
  // creation builds the telemetry pipeline.
  auto& restSettings = RestSettingsService::shared();
  auto& restService = RestService::shared();
  auto& restClient = RestClient::shared();
  auto& userStore = UserStoreService::shared();
  auto& channelManager = ChannelManagerService::shared();
  auto& contentConfig = ContentConfigService::shared();
  auto& consents = ConsentsService::shared();
  auto& telemetry = TelemetryService::shared();
  return std::make_unique<Facade>(FacadeServices{
      restSettings, restService, restClient, userStore, contentConfig, channelManager, consents, telemetry, logger,
      [] { return platform::HostBundle::shared().infoDictionary(); },
      [] { return platform::HostBundle::shared().infoDictionaryProblem(); },
      WindowConsentScreens::withConsentContainer(consents, telemetry), std::make_shared<SdkLinkScreens>()});
}

void Facade::pushUnsentChanges(Done then) {
  // Whatever is still unsent afterwards goes with the tokens it was made under: the body
  // that follows empties the login-info cache.
  auto dropRest = [this, then] {
    if (const auto unsent = services_.userStore.getChannelLoginInfoCacheChanges(); !unsent.empty()) {
      ZTK_LOG_WARN("Dropping {} service link changes not sent under the previous tokens", unsent.size());
    }
    then();
  };
  if (services_.userStore.getChannelLoginInfoCacheChanges().empty() || !canSyncLinkedServices()) {
    dropRest();
    return;
  }
  ZTK_LOG_INFO("Sending the service link changes before the user data changes");
  syncLinkedServicesUp(nullptr, CancellationTicket::none(), [dropRest](ErrorPtr) { dropRest(); });
}

void Facade::configureOperation(const ConnectOptions& options, Done done) {
  pushUnsentChanges([this, options, done] {
    platform::runGuarded("configure", [&] {
      options_ = options;
      services_.logger->setLogLevel(static_cast<int>(options.logLevel()));
      services_.logger->setLogDelegate(options.logDelegate());
      // The sessions built for this configuration (below, with its proxy) say again what
      // the environment makes them trust: the warning said before reached no host's log.
      platform::UrlSession::sayExtraTrustAgain();
      ZTK_LOG_INFO("Configuring");
      warnOfTestKeys();

      // A dictionary the host loaded before the SDK's logger reached its delegate: what
      // went wrong with it is said where the host now hears it.
      if (auto problem = services_.hostInfoProblem ? services_.hostInfoProblem() : std::nullopt) {
        ZTK_LOG_WARN("{}; configure() applies none of its entries", *problem);
      }
      Json configuration = Json::object();
      const Json info = services_.hostInfoDictionary ? services_.hostInfoDictionary() : Json(nullptr);
      if (info.is_object()) {
        if (auto it = info.find("ZandrelTetherKit"); it != info.end()) {
          if (it->is_object()) {
            configuration.update(*it);
          } else {
            ZTK_LOG_WARN("The info dictionary's \"ZandrelTetherKit\" entry is a {}, not an object: it is ignored",
                         it->type_name());
          }
        }
      }
      if (options.extra().is_object()) configuration.update(options.extra());

      std::optional<std::string> apiKey = options.key();
      if (isNullOrEmpty(apiKey)) apiKey = text(configuration, "Key");
      if (isNullOrEmpty(apiKey)) {
        ZTK_LOG_WARN(
            "No API key: set it with ConnectOptions::setKey() or as \"Key\" in the \"ZandrelTetherKit\" entry "
            "of the info dictionary (or of ConnectOptions::extra()). The back-end needs it: without it the SDK "
            "reads no linked services, so fetchServices() marks no service as linked");
      }
      const auto domainPrefix = text(configuration, "DomainPrefix");
      const auto domainKey = text(configuration, "DomainKey");
      const auto proxyHost = text(configuration, "ProxyHost");
      std::optional<Json> proxyPort;
      if (auto it = configuration.find("ProxyPort"); it != configuration.end()) proxyPort = *it;
      const bool reset = readsAsTrue(configuration, "Reset");
      if (!isNullOrEmpty(proxyHost) && !(proxyPort && RestSettingsService::proxyPortNumber(*proxyPort))) {
        // The host asked for a proxy that cannot be used: its requests go out without it.
        ZTK_LOG_WARN("ProxyHost {} has no usable ProxyPort ({}), a number from 1 to 65535: no proxy is used",
                     *proxyHost,
                     proxyPort ? proxyPort->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string("none"));
      }

      // Whether each secret is set, never its value.
      ZTK_LOG_VERBOSE("apiKey: {}", setOrNot(apiKey));
      ZTK_LOG_VERBOSE("accessToken: {}", setOrNot(options.accessToken()));
      ZTK_LOG_VERBOSE("refreshToken: {}", setOrNot(options.refreshToken()));
      ZTK_LOG_VERBOSE("tokenDelegate: {}", options.tokenDelegate() ? "set" : "(null)");
      ZTK_LOG_VERBOSE("logDelegate: {}", options.logDelegate() ? "set" : "(null)");

      services_.restSettings.setApiKey(apiKey);
      services_.restSettings.setTokenDelegate(options.tokenDelegate());
      if (!isNullOrEmpty(domainPrefix) && !isNullOrEmpty(domainKey)) {
        services_.restSettings.setDomainPrefixAndAppToken(domainPrefix, *domainKey);
        services_.contentConfig.reset();
      }
      if (reset) services_.userStore.reset();
      services_.restSettings.setProxyHost(proxyHost);
      services_.restSettings.setProxyPort(proxyPort);
      setUserTokensInternal(options.accessToken(), options.refreshToken());
      services_.restSettings.setConfigured();
      ZTK_LOG_INFO("Configuration complete");
      services_.telemetry.logEvent(TelemetryEvent(std::string("configured"), std::nullopt));
    });
    done();
  });
}

void Facade::setUserTokensOperation(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                                    Done done) {
  pushUnsentChanges([this, accessToken, refreshToken, done] {
    platform::runGuarded("setUserTokens", [&] {
      ZTK_LOG_INFO("Set user tokens");
      ZTK_LOG_VERBOSE("accessToken: {}", setOrNot(accessToken));
      ZTK_LOG_VERBOSE("refreshToken: {}", setOrNot(refreshToken));
      setUserTokensInternal(accessToken, refreshToken);
      services_.telemetry.logEvent(TelemetryEvent(std::string("set_user_tokens"), std::nullopt));
    });
    done();
  });
}

void Facade::clearUserDataOperation(Done done) {
  pushUnsentChanges([this, done] {
    platform::runGuarded("clearUserData", [&] {
      ZTK_LOG_INFO("Clear user data");
      services_.userStore.reset();
      setUserTokensInternal(std::nullopt, std::nullopt);
      services_.telemetry.logEvent(TelemetryEvent(std::string("clear_user_data"), std::nullopt));
    });
    done();
  });
}

void Facade::setUserTokensInternal(std::optional<std::string> accessToken, std::optional<std::string> refreshToken) {
  services_.restSettings.setUserTokens(std::make_shared<UserTokens>(std::move(accessToken), std::move(refreshToken)));
  // The host does not say whose tokens it hands over, so new tokens may mean a new user:
  // nothing of the previous tokens' user outlives them (configure() comes here after a
  // change of back-end domain too). The consents asked of that user,
  // the channels with their login infos and any change to them that could not be sent are
  // dropped; the next calls fetch them again for the new tokens.
  services_.consents.reset();
  services_.channelManager.reset();
}

bool Facade::canSyncLinkedServices() const {
  if (isNullOrEmpty(services_.restSettings.apiKey())) return false;
  const auto tokens = services_.restSettings.userTokens();
  return tokens && !isNullOrEmpty(tokens->AccessToken());
}

}  // namespace ztk::detail
