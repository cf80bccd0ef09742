#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/ConnectOptions.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/FetchContentCategoryResult.h"
#include "ZandrelTetherKit/SearchContentServiceResult.h"
#include "ZandrelTetherKit/StreamingCategory.h"
#include "ZandrelTetherKit/StreamingContent.h"
#include "ZandrelTetherKit/StreamingContentDetails.h"
#include "ZandrelTetherKit/StreamingService.h"
#include "ZandrelTetherKit/UrlErrors.h"

namespace ztk {

namespace detail {
class ConnectAccess;
}

// The one object through which the host reaches the SDK.
//
// Every call is queued and returns at once. The queued calls run one at a time, in call
// order, on the main queue (ZandrelTetherKit/MainQueue.h): a call starts only after the previous one has
// finished, which for a call with a handler is after that handler has returned. So a call
// that waits for the user (a consent request) holds back the calls behind it.
//
// Handlers run on the main queue, exactly once per call, also when the call fails or its
// ticket is cancelled (then with ErrorCodeOperationCanceled). Any handler may be empty. A
// handler that throws is logged; the queue goes on. Errors are of ErrorDomain (Errors.h),
// or, when a request failed in the HTTP transport before its answer could be used (no
// network, an untrusted server, a time-out, an answer too large), of UrlErrorDomain
// (UrlErrors.h), handed on as the transport reported them. A null ticket stands for a
// ticket that is never cancelled.
class ZTK_EXPORT Connect {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using ServiceList = std::vector<std::shared_ptr<StreamingService>>;
  // The services (empty on failure) and the error, null on success.
  using ServicesHandler = std::function<void(ServiceList services, ErrorPtr error)>;
  // Whether the user still has to accept a required legal consent.
  using RequiresUserConsentHandler = std::function<void(bool required, ErrorPtr error)>;
  // Whether every required legal consent is accepted now.
  using RequestUserConsentHandler = std::function<void(bool accepted, ErrorPtr error)>;
  // The service (the one handed in, its link updated), whether it is linked now, and the
  // error: null on success and when the user backed out of the sign-in.
  using LinkServiceHandler =
      std::function<void(std::shared_ptr<StreamingService> service, bool linked, ErrorPtr error)>;
  // The service (the one handed in, its link updated) and the error, null on success.
  using ServiceHandler = std::function<void(std::shared_ptr<StreamingService> service, ErrorPtr error)>;

  using CategoryList = std::vector<std::shared_ptr<StreamingCategory>>;
  using ContentList = std::vector<std::shared_ptr<StreamingContent>>;
  using CategoryResults = std::vector<std::shared_ptr<FetchContentCategoryResult>>;
  using SearchResults = std::vector<std::shared_ptr<SearchContentServiceResult>>;
  using Bytes = std::vector<std::uint8_t>;
  using CategoriesHandler = std::function<void(CategoryList categories, ErrorPtr error)>;
  // A service whose content could not be had at all.
  using ServiceErrorHandler = std::function<void(std::shared_ptr<StreamingService> service, ErrorPtr error)>;
  // One category of one service, as it arrives (empty content with the error on failure).
  using CategoryServiceCompletionHandler =
      std::function<void(std::shared_ptr<StreamingCategory> category, std::shared_ptr<StreamingService> service,
                         ContentList content, ErrorPtr error)>;
  using FetchContentCompletionHandler = std::function<void(CategoryResults results, ErrorPtr error)>;
  // One service's search results, as they arrive.
  using SearchServiceCompletionHandler =
      std::function<void(std::shared_ptr<StreamingService> service, ContentList content, ErrorPtr error)>;
  using SearchContentCompletionHandler = std::function<void(SearchResults results, ErrorPtr error)>;
  using ContentChildrenHandler =
      std::function<void(std::shared_ptr<StreamingContent> parent, ContentList children, ErrorPtr error)>;
  using ContentDetailsHandler = std::function<void(std::shared_ptr<StreamingContent> content,
                                                   std::shared_ptr<StreamingContentDetails> details, ErrorPtr error)>;
  using ImageHandler = std::function<void(std::optional<Bytes> data, ErrorPtr error)>;

  // The SDK of the process, made on the first call, which must come from the main thread;
  // later calls may come from any thread.
  static Connect& shared();

  ~Connect();
  Connect(const Connect&) = delete;
  Connect& operator=(const Connect&) = delete;

  // Applies the options and the host's configuration entries (ConnectOptions::extra()):
  // API key, token delegate, log level and delegate, back-end domain, proxy, the user's
  // tokens. May be called again at any time; each call applies everything anew.
  void configure(const ConnectOptions& options);
  // Replaces the signed-in user's tokens (none: no user).
  void setUserTokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken);
  // Forgets the user: tokens, the services' login infos and the remembered login forms. The
  // API key and the device identifier stay.
  void clearUserData();

  // Every service the user can link.
  void fetchServices(TicketPtr ticket, ServicesHandler completionHandler);
  // The services the user has linked and can use.
  void fetchLinkedServices(TicketPtr ticket, ServicesHandler completionHandler);
  // The linked services whose sign-in has to be done again.
  void fetchBrokenServices(TicketPtr ticket, ServicesHandler completionHandler);

  // Asks the back-end, without any screen, whether a required legal consent is pending.
  void requiresUserConsent(TicketPtr ticket, RequiresUserConsentHandler completionHandler);
  // Shows the pending legal consents to the user, one page at a time, and reports whether
  // every required one was accepted. Without a window to show them in it fails with
  // ErrorCodeInvalidViewContext.
  void requestUserConsent(TicketPtr ticket, RequestUserConsentHandler completionHandler);

  // Links a listed service: after the pending legal consents, the user signs in at the
  // service's own site in the SDK's sign-in screen and, for a service with profiles,
  // chooses a profile. The call holds back the calls behind it until the user is done, so a
  // second link made meanwhile runs after this one has answered. Errors:
  // ErrorCodeUserConsentRequired (a required consent declined), ErrorCodeServiceTemporarilyUnavailable
  // (not listed or not available), ErrorCodeServiceUnsupported (no web sign-in),
  // ErrorCodeInvalidViewContext (no window), ErrorCodeServiceLinkingFailed (the service
  // refused the sign-in; its message under ErrorUserInfoServiceMessageKey),
  // ErrorCodeServiceLoginFailed (the user left the profile screen without a profile),
  // ErrorCodeOperationCanceled (the ticket was cancelled).
  void linkService(std::shared_ptr<StreamingService> service, TicketPtr ticket, LinkServiceHandler completionHandler);
  // Lets the user choose another profile of a linked service; a service without profiles
  // answers at once. ErrorCodeServiceLoginFailed when the service is not linked.
  void manageLinkedService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                           ServiceHandler completionHandler);
  // Forgets the user's link to a listed service: its login and its remembered sign-in
  // form. Works offline; the account back-end learns of it with the next successful push.
  void unlinkService(std::shared_ptr<StreamingService> service, TicketPtr ticket, ServiceHandler completionHandler);
  // The user's personalised content categories.
  void fetchCategories(TicketPtr ticket, CategoriesHandler completionHandler);
  // The content each service holds in each category. Services are worked on three at a
  // time, in request order; the categories of one service one after another. The service
  // and category handlers report each part as it arrives, the all-handler last, with one
  // result per category and, inside it, one per service, in request order. While a required
  // legal consent is pending nothing is fetched and the all-handler gets
  // ErrorCodeUserConsentRequired. On cancellation the all-handler gets what was gathered and
  // ErrorCodeOperationCanceled, whose ErrorUserInfoPartialResultKey holds the same
  // CategoryResults.
  void fetchContent(CategoryList categories, ServiceList services, TicketPtr ticket,
                    ServiceErrorHandler serviceErrorHandler,
                    CategoryServiceCompletionHandler categoryServiceCompletionHandler,
                    FetchContentCompletionHandler allCompletionHandler);
  // Searches the services for the phrase, three at a time, as fetchContent() does; the
  // partial result of a cancelled search is SearchResults. The phrase stays on this device
  // and the back-end: the SDK neither logs it nor puts it into telemetry.
  void searchContent(ServiceList services, std::string searchPhrase, TicketPtr ticket,
                     SearchServiceCompletionHandler serviceCompletionHandler,
                     SearchContentCompletionHandler allCompletionHandler);
  // What a folder holds. A null content gives no children and no error.
  void fetchContentChildren(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                            ContentChildrenHandler completionHandler);
  // The details of a content item. A null content gives no details and no error.
  void fetchContentDetails(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                           ContentDetailsHandler completionHandler);
  // Downloads an image (a service's or a content item's thumbnail URL). Image fetches run
  // beside the other calls, up to five at once, and do not wait for them, so they go out with
  // the configuration in force; only configure() calls made before an image fetch with
  // nothing else queued ahead of them are waited for, so that the fetch goes out with them.
  // A call whose completion handler makes the fetch is not counted as ahead: it ends when
  // that handler returns.
  void fetchImage(std::string imageUrl, TicketPtr ticket, ImageHandler completionHandler);

 private:
  friend class detail::ConnectAccess;
  struct Impl;

  Connect();

  std::shared_ptr<Impl> impl_;
};

}  // namespace ztk
