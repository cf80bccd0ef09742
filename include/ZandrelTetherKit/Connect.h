#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/ConnectOptions.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/StreamingService.h"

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
// handler that throws is logged; the queue goes on. Errors are of ErrorDomain (Errors.h).
// A null ticket stands for a ticket that is never cancelled.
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

 private:
  friend class detail::ConnectAccess;
  struct Impl;

  Connect();

  std::shared_ptr<Impl> impl_;
};

}  // namespace ztk
