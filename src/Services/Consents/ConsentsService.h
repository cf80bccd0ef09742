#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/LegalConsent.h"
#include "Platform/Dispatch/Clock.h"
#include "Services/Rest/RestClient.h"
#include "Services/Telemetry/TelemetryService.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// The legal documents the account back-end still wants the user to answer: fetched, kept a
// short while, judged (is any required?) and answered (grant, revoke or snooze).
//
// The list belongs to the user, the tokens and the back-end it was fetched for: reset()
// drops it when any of them changes, and an answer to a fetch that started before the last
// reset (or before an answer was sent) reaches its caller but never the cache.
//
// Main queue only: callers run there and the endpoint client answers there, so the cache is
// not locked. Every completion runs exactly once; a cached list is handed on synchronously.
class ConsentsService {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using ConsentList = std::vector<std::shared_ptr<LegalConsent>>;
  // Lists are shared: a cached answer hands out the cache's own list object.
  using ConsentListPtr = std::shared_ptr<ConsentList>;
  using ConsentsCompletion = std::function<void(ConsentListPtr consents, ErrorPtr error)>;
  using RequiredCompletion = std::function<void(bool required, ErrorPtr error)>;
  using UpdateCompletion = std::function<void(bool recorded)>;

  // How long a fetched list is used: short while documents are pending, a day when none is.
  static constexpr std::chrono::seconds kPendingLifetime{60};
  static constexpr std::chrono::seconds kEmptyLifetime{86400};

  // Created once on first use, never destroyed.
  static ConsentsService& shared();

  ConsentsService(RestClient& restClient, TelemetryService& telemetryService,
                  std::shared_ptr<platform::Clock> clock = platform::Clock::system());
  ConsentsService(const ConsentsService&) = delete;
  ConsentsService& operator=(const ConsentsService&) = delete;

  // The cached list while it lives, else the actionable consents from the back-end under
  // the span "fetch_legal_consents". A failed fetch leaves the cache as it was.
  void getLegalConsents(const TelemetrySpanPtr& parentSpan, TicketPtr ticket, ConsentsCompletion completion);
  // Whether a fetched list holds a required consent; false with the fetch's error.
  void hasRequiredConsents(const TelemetrySpanPtr& parentSpan, TicketPtr ticket, RequiredCompletion completion);
  // Sends the answer (true grant, false revoke, none snooze) under the span
  // "update_legal_consent", dropping the cache first; true when the back-end took it.
  void updateLegalConsentStatus(const TelemetrySpanPtr& parentSpan, const std::shared_ptr<const LegalConsent>& consent,
                                std::optional<bool> accepted, TicketPtr ticket, UpdateCompletion completion);
  // Drops the cached list, and keeps the answers of fetches in flight out of the cache.
  void reset();

 private:
  struct LegalConsentCache {
    platform::Clock::time_point timestamp;
    ConsentListPtr consents;
  };

  RestClient& restClient_;
  TelemetryService& telemetryService_;
  std::shared_ptr<platform::Clock> clock_;
  std::optional<LegalConsentCache> legalConsentCache_;
  // Counts the resets; a fetch caches its answer only when none came since it started.
  std::uint64_t generation_ = 0;
};

}  // namespace ztk::detail
