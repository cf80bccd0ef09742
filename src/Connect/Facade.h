#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Common/CustomLogger.h"
#include "Connect/ConsentScreens.h"
#include "Connect/LinkScreens.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/CDS/ContentConfigService.h"
#include "Services/Consents/ConsentsService.h"
#include "Services/Rest/RestClient.h"
#include "Services/Rest/RestService.h"
#include "Services/Rest/RestSettingsService.h"
#include "Services/Settings/UserStoreService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "ZandrelTetherKit/Connect.h"
#include "ZandrelTetherKit/ConnectOptions.h"

namespace ztk::detail {

struct FetchContentState;
struct SearchContentState;

// The services the facade works with. Connect::shared() takes the process's shared ones;
// tests and the sample give their own.
struct FacadeServices {
  RestSettingsService& restSettings;
  RestService& restService;
  RestClient& restClient;
  UserStoreService& userStore;
  ContentConfigService& contentConfig;
  ChannelManagerService& channelManager;
  ConsentsService& consents;
  TelemetryService& telemetry;
  // The SDK's logger, whose level and delegate configure() sets.
  std::shared_ptr<CustomLogger> logger;
  // The host's info dictionary, read at each configure().
  std::function<Json()> hostInfoDictionary;
  // Why the host's info dictionary file could not be loaded, said again at each configure();
  // none when nothing went wrong.
  std::function<std::optional<std::string>()> hostInfoProblem;
  // Shows the consent container; null: there is never a screen to present on.
  std::shared_ptr<ConsentScreens> consentScreens;
  // Makes the sign-in and profile screens; null: there is never a screen to present on.
  std::shared_ptr<LinkScreens> linkScreens;
};

// The work behind every public call of Connect: the `...Operation` twin of each call runs
// inside the call's queued unit, on the main queue, and calls its completion once when the
// call's work is over (for calls with a host handler: that handler, which the queue then
// follows by finishing the unit). The services call back on the main queue, so the facade
// takes no lock and does not hop threads. Main queue only.
class Facade {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using Done = std::function<void()>;
  using ErrorHandler = std::function<void(ErrorPtr error)>;
  using ServicesHandler = Connect::ServicesHandler;
  using RequiresUserConsentHandler = Connect::RequiresUserConsentHandler;
  using RequestUserConsentHandler = Connect::RequestUserConsentHandler;
  using LinkServiceHandler = Connect::LinkServiceHandler;
  using ServiceHandler = Connect::ServiceHandler;
  using ServicePtr = std::shared_ptr<StreamingService>;
  using ViewControllerPtr = LinkScreens::ViewControllerPtr;
  using RemoveSnapshot = LinkScreens::RemoveSnapshot;
  // The service, the error, and whether the user left the profile screen with its back action.
  using ProfileStepHandler = std::function<void(ServicePtr service, ErrorPtr error, bool profilesBackPressed)>;

  using ChannelPtr = ChannelManagerService::ChannelPtr;
  using ItemList = ChannelManagerService::ItemList;
  using FolderHandler = ChannelManagerService::ItemsCompletion;
  using SearchServiceHandler = Connect::SearchServiceCompletionHandler;

  explicit Facade(FacadeServices services);
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  // The facade over the process's shared services: it adds the SDK's logger to the logging
  // framework, then takes the services in their order of creation. Main thread.
  static std::unique_ptr<Facade> createShared();

  // Configuration. Each of the three first pushes the login-info changes still to be sent,
  // under the tokens they were made under; what cannot be sent is dropped with those tokens.
  void configureOperation(const ConnectOptions& options, Done done);
  void setUserTokensOperation(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                              Done done);
  void clearUserDataOperation(Done done);
  // New user tokens, maybe of another user: the consents cache, the channel cache and the
  // login infos (with their changes not yet sent) are emptied.
  void setUserTokensInternal(std::optional<std::string> accessToken, std::optional<std::string> refreshToken);
  // An API key and an access token are set.
  bool canSyncLinkedServices() const;
  // The options of the last configure(), none before the first.
  const std::optional<ConnectOptions>& options() const { return options_; }

  // Service listing.
  void fetchServicesOperation(TicketPtr ticket, ServicesHandler completionHandler);
  void fetchLinkedServicesOperation(TicketPtr ticket, ServicesHandler completionHandler);
  void fetchBrokenServicesOperation(TicketPtr ticket, ServicesHandler completionHandler);
  // Pulls the login infos changed since the newest one cached; pushes the changed ones.
  void syncLinkedServicesDown(const TelemetrySpanPtr& parentSpan, TicketPtr ticket, ErrorHandler completionHandler);
  void syncLinkedServicesUp(const TelemetrySpanPtr& parentSpan, TicketPtr ticket, ErrorHandler completionHandler);

  // Consent calls.
  void requiresUserConsentOperation(TicketPtr ticket, RequiresUserConsentHandler completionHandler);
  void requestUserConsentOperation(const TelemetrySpanPtr& parentSpan, TicketPtr ticket,
                                   RequestUserConsentHandler completionHandler);

  // Linking, managing and unlinking a service. Linking and managing ask about pending
  // consents first; all three push the changed login infos at the end.
  void linkServiceOperation(ServicePtr service, TicketPtr ticket, LinkServiceHandler completionHandler);
  void manageLinkedServiceOperation(ServicePtr service, TicketPtr ticket, ServiceHandler completionHandler);
  void unlinkServiceOperation(ServicePtr service, TicketPtr ticket, ServiceHandler completionHandler);
  // The profile step of linking and managing: presents the profile screen on
  // `viewController` (none: the top-most presented screen), removing the sign-in screen's
  // snapshot once it is shown, and stores what the user chose.
  void manageLinkedService(ViewControllerPtr viewController, RemoveSnapshot removeSnapshot,
                           const TelemetrySpanPtr& parentSpan, ServicePtr service,
                           const std::shared_ptr<Channel>& channel, std::shared_ptr<ChannelLoginInfo> loginInfo,
                           std::int64_t mode, std::optional<std::string> localSettingsScript,
                           std::optional<std::string> userAgent, TicketPtr ticket,
                           ProfileStepHandler completionHandler);

  // Categories, content and search. Content and search refuse to run while a required
  // consent is pending, work on at most three services at a time and push the changed login
  // infos at the end.
  void fetchCategoriesOperation(TicketPtr ticket, Connect::CategoriesHandler completionHandler);
  void fetchContentOperation(Connect::CategoryList categories, Connect::ServiceList services, TicketPtr ticket,
                             Connect::ServiceErrorHandler serviceErrorHandler,
                             Connect::CategoryServiceCompletionHandler categoryServiceCompletionHandler,
                             Connect::FetchContentCompletionHandler allCompletionHandler);
  void searchContentOperation(Connect::ServiceList services, std::string searchPhrase, TicketPtr ticket,
                              Connect::SearchServiceCompletionHandler serviceCompletionHandler,
                              Connect::SearchContentCompletionHandler allCompletionHandler);
  void fetchContentDequeueAndProcessService(const std::shared_ptr<FetchContentState>& state,
                                            const Connect::CategoryList& categories);
  void loadServiceCategories(const std::shared_ptr<StreamingService>& service, const Connect::CategoryList& categories,
                             const std::shared_ptr<FetchContentState>& state, Done completionHandler);
  void dequeueAndProcessPersonalFolder(const TelemetrySpanPtr& parentSpan, std::size_t index, const ItemList& folders,
                                       const ChannelPtr& channel, const std::shared_ptr<StreamingService>& service,
                                       const Connect::CategoryList& categories,
                                       const std::shared_ptr<FetchContentState>& state, Done completionHandler);
  void loadPersonalFolder(const ChannelPtr& channel, const ChannelManagerService::ItemPtr& folder, TicketPtr ticket,
                          FolderHandler completionHandler);
  void searchContentDequeueAndProcessService(const std::shared_ptr<SearchContentState>& state);
  void searchService(const std::shared_ptr<SearchContentServiceResult>& serviceResult,
                     const TelemetrySpanPtr& parentSpan, const std::string& searchPhrase, TicketPtr ticket,
                     SearchServiceHandler completionHandler);

  // One content item further, and images.
  void fetchContentChildrenOperation(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                     Connect::ContentChildrenHandler completionHandler);
  void fetchContentDetailsOperation(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                    Connect::ContentDetailsHandler completionHandler);
  void fetchImageOperation(std::string imageUrl, TicketPtr ticket, Connect::ImageHandler completionHandler);

 private:
  enum class Listing { All, Linked, Broken };
  void listServices(Listing listing, TicketPtr ticket, ServicesHandler completionHandler);
  void listChannels(Listing listing, const TelemetrySpanPtr& span, TicketPtr ticket, ErrorPtr pullError,
                    ServicesHandler completionHandler);
  // Pushes the login-info changes still to be sent before the user's tokens, the back-end
  // or the store change, so that they reach the account they were made for, and logs those
  // that could not be sent, which the body that follows drops; then `then`.
  void pushUnsentChanges(Done then);
  struct LinkCall;
  void presentSignIn(const std::shared_ptr<LinkCall>& call);
  void signInEnded(const std::shared_ptr<LinkCall>& call, RemoveSnapshot removeSnapshot,
                   std::shared_ptr<CredentialsValidation> validation, bool canceled, bool closedAfterValidate,
                   std::optional<std::string> localSettingsScript, std::optional<std::string> userAgent);
  void linkEnding(const std::shared_ptr<LinkCall>& call, bool successful, bool canceled,
                  std::optional<std::string> serviceMessage, ErrorPtr pushError);
  void linkFailure(const std::shared_ptr<LinkCall>& call, ErrorPtr error);
  void postLoginEvent(const std::string& channelID, std::int64_t status,
                      std::optional<std::map<std::string, std::any>> attributes);

  // The cached, available channel of a service name; null otherwise.
  ChannelPtr availableChannel(const std::optional<std::string>& name) const;

  FacadeServices services_;
  std::optional<ConnectOptions> options_;
};

}  // namespace ztk::detail
