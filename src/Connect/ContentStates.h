#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/Connect.h"

namespace ztk::detail {

// The state of one content call: the requested services, one result per requested category
// (each with one service result per service), the host's handlers and the counters of the
// fan-out. Lives until the all-handler has returned; the workers' callbacks hold it. Main
// queue only.
struct FetchContentState {
  FetchContentState(TelemetrySpanPtr span, const Connect::CategoryList& categories, Connect::ServiceList services,
                    Connect::ServiceErrorHandler serviceErrorHandler,
                    Connect::CategoryServiceCompletionHandler categoryServiceCompletionHandler,
                    Connect::FetchContentCompletionHandler allCompletionHandler,
                    std::shared_ptr<CancellationTicket> cancellationTicket);

  // Appends the content to the result of the first category of that name and, inside it,
  // of the first service of that name; nothing when either is missing.
  void addStreamingServiceResult(const StreamingCategory& category, const StreamingService& service,
                                 const Connect::ContentList& content);

  TelemetrySpanPtr span;
  Connect::ServiceList services;
  Connect::CategoryResults result;
  Connect::ServiceErrorHandler serviceErrorHandler;
  Connect::CategoryServiceCompletionHandler categoryServiceCompletionHandler;
  Connect::FetchContentCompletionHandler allCompletionHandler;
  std::shared_ptr<CancellationTicket> cancellationTicket;
  std::size_t nextTaskIndex = 0;
  std::size_t tasksLeft = 0;
};

// The state of one search call: one result per requested service, the handlers and the
// counters. As FetchContentState.
struct SearchContentState {
  SearchContentState(TelemetrySpanPtr span, const Connect::ServiceList& services, std::string phrase,
                     Connect::SearchServiceCompletionHandler serviceCompletionHandler,
                     Connect::SearchContentCompletionHandler allCompletionHandler,
                     std::shared_ptr<CancellationTicket> cancellationTicket);

  TelemetrySpanPtr span;
  std::string phrase;
  Connect::SearchResults results;
  Connect::SearchServiceCompletionHandler serviceCompletionHandler;
  Connect::SearchContentCompletionHandler allCompletionHandler;
  std::shared_ptr<CancellationTicket> cancellationTicket;
  std::size_t nextTaskIndex = 0;
  std::size_t tasksLeft = 0;
};

}  // namespace ztk::detail
