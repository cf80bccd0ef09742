// Categories, and content and search over several services with at most three in flight.
#include <algorithm>

#include "Common/Errors.h"
#include "Connect/ContentStates.h"
#include "Connect/Facade.h"
#include "Connect/LogText.h"
#include "Connect/ResultTypeFactory.h"
#include "Platform/Dispatch/Guard.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

namespace {

// The most services worked on at once.
constexpr std::size_t kMaximumServicesInFlight = 3;

std::string joinedIds(const Connect::ServiceList& services) {
  std::string out;
  for (std::size_t i = 0; i < services.size(); ++i) {
    out += (i ? "," : "") + (services[i] ? services[i]->id().value_or("") : std::string());
  }
  return out;
}

std::string joinedNames(const Connect::CategoryList& categories) {
  std::string out;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    out += (i ? "," : "") + (categories[i] ? categories[i]->name().value_or("") : std::string());
  }
  return out;
}

// The host's handlers that are not the call's last one may throw too; the call goes on.
template <class Handler, class... Args>
void callHost(const Handler& handler, Args&&... args) {
  if (handler) platform::runGuarded("content handler", [&] { handler(std::forward<Args>(args)...); });
}

// The content of the items, for the channel's thumbnails.
Connect::ContentList contentOf(const Channel& channel, const ChannelManagerService::ItemList& items) {
  Connect::ContentList content;
  content.reserve(items.size());
  for (const auto& item : items) {
    if (item) content.push_back(StreamingContentFactory::createFromContentItem(channel, *item));
  }
  return content;
}

// The end of a content or search call: the span's status, the closing line, then the host's
// last handler. Only an end after the fan-out itself first pushes the changed login infos.
template <class Results, class Handler, class OnSuccess, class Push>
auto fanOutClose(const char* label, TelemetrySpanPtr span, Handler handler, OnSuccess onSuccess, Push push) {
  return [=](Results results, ErrorPtr error, bool afterFanOut) {
    auto finish = [=] {
      if (Errors::isError(error, ErrorCodeUserConsentRequired)) {
        span->addAttribute("consent.required", true);
        span->setStatus(kStatusOk);
      } else if (error) {
        span->setStatus(kStatusError);
        span->setError(*error);
      } else {
        onSuccess(*span, results);
        span->setStatus(kStatusOk);
      }
      ZTK_LOG_INFO("{} complete", label);
      span->end();
      if (handler) handler(results, error);
    };
    if (!afterFanOut) {
      finish();
      return;
    }
    if (error) ZTK_LOG_FAILURE(error, "{} error - {}", label, describe(error));
    push([finish, label](ErrorPtr pushError) {
      if (pushError) ZTK_LOG_FAILURE(pushError, "{} sync error - {}", label, describe(pushError));
      finish();
    });
  };
}

// What a content or search call does once the consents are answered: a pending required
// consent or a failed check ends it, no services end it at once, otherwise the fan-out starts.
template <class Close, class Start>
auto afterConsentCheck(const char* label, Close close, bool noServices, Start start) {
  return [=](bool required, ErrorPtr error) {
    if (!error && required) error = Errors::createErrorUserConsentRequired();
    if (error) {
      ZTK_LOG_FAILURE(error, "{} error - {}", label, describe(error));
      close({}, std::move(error), false);
      return;
    }
    if (noServices) {
      close({}, nullptr, false);
      return;
    }
    start();
  };
}

}  // namespace

FetchContentState::FetchContentState(TelemetrySpanPtr span_, const Connect::CategoryList& categories,
                                     Connect::ServiceList services_, Connect::ServiceErrorHandler serviceErrorHandler_,
                                     Connect::CategoryServiceCompletionHandler categoryServiceCompletionHandler_,
                                     Connect::FetchContentCompletionHandler allCompletionHandler_,
                                     std::shared_ptr<CancellationTicket> cancellationTicket_)
    : span(std::move(span_)),
      services(std::move(services_)),
      serviceErrorHandler(std::move(serviceErrorHandler_)),
      categoryServiceCompletionHandler(std::move(categoryServiceCompletionHandler_)),
      allCompletionHandler(std::move(allCompletionHandler_)),
      cancellationTicket(std::move(cancellationTicket_)),
      tasksLeft(services.size()) {
  result.reserve(categories.size());
  for (const auto& category : categories) {
    result.push_back(std::make_shared<FetchContentCategoryResult>(category, services));
  }
}

void FetchContentState::addStreamingServiceResult(const StreamingCategory& category, const StreamingService& service,
                                                  const Connect::ContentList& content) {
  for (const auto& categoryResult : result) {
    const auto& name = categoryResult->category() ? categoryResult->category()->name() : std::nullopt;
    if (name && category.name() && *name == *category.name()) {
      categoryResult->addStreamingServiceResult(service, content);
      return;
    }
  }
}

SearchContentState::SearchContentState(TelemetrySpanPtr span_, const Connect::ServiceList& services,
                                       std::string phrase_,
                                       Connect::SearchServiceCompletionHandler serviceCompletionHandler_,
                                       Connect::SearchContentCompletionHandler allCompletionHandler_,
                                       std::shared_ptr<CancellationTicket> cancellationTicket_)
    : span(std::move(span_)),
      phrase(std::move(phrase_)),
      serviceCompletionHandler(std::move(serviceCompletionHandler_)),
      allCompletionHandler(std::move(allCompletionHandler_)),
      cancellationTicket(std::move(cancellationTicket_)),
      tasksLeft(services.size()) {
  results.reserve(services.size());
  for (const auto& service : services) results.push_back(std::make_shared<SearchContentServiceResult>(service));
}

Facade::ChannelPtr Facade::availableChannel(const std::optional<std::string>& name) const {
  if (!name) return nullptr;
  auto channel = services_.channelManager.getChannelFromCache(*name);
  return channel && channel->IsAvailable ? channel : nullptr;
}

// Categories.

void Facade::fetchCategoriesOperation(TicketPtr ticket, Connect::CategoriesHandler completionHandler) {
  ZTK_LOG_INFO("Fetch categories");
  auto span = services_.telemetry.createSpan("fetch_categories");
  if (!ticket) ticket = CancellationTicket::none();
  services_.restClient.contentGetPersonalizedCategories(
      std::move(ticket), [span, completionHandler](RestClient::List<ContentItem> items, ErrorPtr error) {
        if (error) {
          ZTK_LOG_FAILURE(error, "Fetch categories error - {}", describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
        } else {
          span->setStatus(kStatusOk);
        }
        const std::size_t count = items ? items->size() : 0;
        ZTK_LOG_INFO("Fetched {} categories", count);
        if (!error) span->addAttribute("service.category.count", static_cast<std::int64_t>(count));
        Connect::CategoryList categories;
        for (const auto& item : items.value_or(std::vector<std::shared_ptr<ContentItem>>{})) {
          ZTK_LOG_DEBUG("Category {}", item->Name.value_or("(null)"));
          categories.push_back(StreamingCategoryFactory::createFromContentItem(*item));
        }
        ZTK_LOG_INFO("Fetch categories complete");
        span->end();
        if (completionHandler) completionHandler(std::move(categories), std::move(error));
      });
}

// Content.

void Facade::fetchContentOperation(Connect::CategoryList categories, Connect::ServiceList services, TicketPtr ticket,
                                   Connect::ServiceErrorHandler serviceErrorHandler,
                                   Connect::CategoryServiceCompletionHandler categoryServiceCompletionHandler,
                                   Connect::FetchContentCompletionHandler allCompletionHandler) {
  ZTK_LOG_INFO("Fetch content");
  auto span = services_.telemetry.createSpan(
      "fetch_content", Json{{"service.ids", joinedIds(services)}, {"service.category.names", joinedNames(categories)}});
  if (!ticket) ticket = CancellationTicket::none();

  auto close = fanOutClose<Connect::CategoryResults>(
      "Fetch content", span, std::move(allCompletionHandler), [](TelemetrySpan&, const auto&) {},
      [this, span, ticket](ErrorHandler pushed) { syncLinkedServicesUp(span, ticket, std::move(pushed)); });
  const bool noServices = services.empty();
  services_.consents.hasRequiredConsents(
      span, ticket,
      afterConsentCheck("Fetch content", close, noServices,
                        [this, span, ticket, categories = std::move(categories), services = std::move(services),
                         serviceErrorHandler, categoryServiceCompletionHandler, close] {
                          auto state = std::make_shared<FetchContentState>(
                              span, categories, services, serviceErrorHandler, categoryServiceCompletionHandler,
                              [close](Connect::CategoryResults results, ErrorPtr error) {
                                close(std::move(results), std::move(error), true);
                              },
                              ticket);
                          const std::size_t workers = std::min(state->tasksLeft, kMaximumServicesInFlight);
                          for (std::size_t i = 0; i < workers; ++i) {
                            fetchContentDequeueAndProcessService(state, categories);
                          }
                        }));
}

void Facade::fetchContentDequeueAndProcessService(const std::shared_ptr<FetchContentState>& state,
                                                  const Connect::CategoryList& categories) {
  if (state->nextTaskIndex >= state->services.size()) return;
  auto service = state->services[state->nextTaskIndex++];
  loadServiceCategories(service, categories, state, [this, state, categories] {
    if (--state->tasksLeft > 0) {
      fetchContentDequeueAndProcessService(state, categories);
      return;
    }
    ErrorPtr error;
    if (state->cancellationTicket->isCancellationRequested()) {
      error = Errors::createErrorOperationCanceled(std::any(state->result));
    }
    state->allCompletionHandler(state->result, std::move(error));
  });
}

void Facade::loadServiceCategories(const std::shared_ptr<StreamingService>& service,
                                   const Connect::CategoryList& categories,
                                   const std::shared_ptr<FetchContentState>& state, Done completionHandler) {
  const std::string name = nameOf(service);
  ZTK_LOG_INFO("Load service categories for {}", name);
  auto span = services_.telemetry.createSpan("fetch_service_categories",
                                             Json{{"service.id", service ? service->id().value_or("") : ""},
                                                  {"service.category.names", joinedNames(categories)}},
                                             state->span);
  auto end = [span, name, completionHandler] {
    ZTK_LOG_INFO("Load service categories for {} complete", name);
    span->end();
    completionHandler();
  };
  auto fail = [span, name, service, state, end](ErrorPtr error) {
    ZTK_LOG_FAILURE(error, "Service {} error - {}", name, describe(error));
    span->setStatus(kStatusError);
    span->setError(*error);
    callHost(state->serviceErrorHandler, service, error);
    end();
  };

  if (state->cancellationTicket->isCancellationRequested()) {
    span->setStatus(kStatusOk);
    end();
    return;
  }
  auto channel = service ? availableChannel(service->name()) : nullptr;
  if (!channel) {
    fail(Errors::createErrorServiceTemporarilyUnavailable());
    return;
  }
  services_.channelManager.getPersonal(
      channel, state->cancellationTicket,
      [this, service, categories, state, channel, span, name, fail, end](std::optional<ItemList> folders,
                                                                         ErrorPtr error) {
        if (const auto& link = service->link()) StreamingServiceLinkFactory::updateFromChannel(*link, *channel);
        if (error) {
          fail(std::move(error));
          return;
        }
        if (!folders) {
          ZTK_LOG_ERROR("Service {} has an invalid response", name);
          fail(Errors::createErrorServiceTemporarilyUnavailable());
          return;
        }
        if (folders->empty()) {
          ZTK_LOG_ERROR("Service {} has no categories", name);
          fail(Errors::createErrorServiceContentNotFound());
          return;
        }
        ItemList requested;
        for (const auto& folder : *folders) {
          if (!folder || !folder->Category) continue;
          const bool wanted = std::any_of(categories.begin(), categories.end(), [&](const auto& category) {
            return category && category->name() == folder->Category;
          });
          if (wanted) requested.push_back(folder);
        }
        dequeueAndProcessPersonalFolder(span, 0, requested, channel, service, categories, state, [span, end] {
          span->setStatus(kStatusOk);
          end();
        });
      });
}

void Facade::dequeueAndProcessPersonalFolder(const TelemetrySpanPtr& parentSpan, std::size_t index,
                                             const ItemList& folders, const ChannelPtr& channel,
                                             const std::shared_ptr<StreamingService>& service,
                                             const Connect::CategoryList& categories,
                                             const std::shared_ptr<FetchContentState>& state, Done completionHandler) {
  auto next = [this, parentSpan, index, folders, channel, service, categories, state, completionHandler] {
    dequeueAndProcessPersonalFolder(parentSpan, index + 1, folders, channel, service, categories, state,
                                    completionHandler);
  };
  if (state->cancellationTicket->isCancellationRequested() || index >= folders.size()) {
    completionHandler();
    return;
  }
  const auto& folder = folders[index];
  auto category = std::find_if(categories.begin(), categories.end(),
                               [&](const auto& c) { return c && c->name() && c->name() == folder->Category; });
  if (category == categories.end()) {
    next();
    return;
  }
  const std::string channelName = channel->Name.value_or("(null)");
  const std::string folderName = folder->Name.value_or("(null)");
  ZTK_LOG_INFO("Load service {} category {}", channelName, folderName);
  auto span = services_.telemetry.createSpan(
      "fetch_service_category",
      Json{{"service.id", service->id().value_or("")}, {"service.category.name", (*category)->name().value_or("")}},
      parentSpan);
  loadPersonalFolder(channel, folder, state->cancellationTicket,
                     [span, channel, service, category = *category, state, channelName, folderName, next](
                         std::optional<ItemList> items, ErrorPtr error) {
                       if (error) {
                         ZTK_LOG_FAILURE(error, "Load service {} category {} error - {}", channelName, folderName,
                                         describe(error));
                         span->setStatus(kStatusError);
                         span->setError(*error);
                       } else {
                         span->setStatus(items ? kStatusOk : kStatusError);
                       }
                       ZTK_LOG_INFO("Load service {} category {} content {} complete", channelName, folderName,
                                    items ? items->size() : 0);
                       // The catalogue has merged the items into the folder already; adding them again
                       // would list every child twice.
                       auto content = contentOf(*channel, items.value_or(ItemList{}));
                       state->addStreamingServiceResult(*category, *service, content);
                       span->addAttribute("service.category.count", static_cast<std::int64_t>(content.size()));
                       span->end();
                       callHost(state->categoryServiceCompletionHandler, category, service, content, error);
                       next();
                     });
}

void Facade::loadPersonalFolder(const ChannelPtr& channel, const ChannelManagerService::ItemPtr& folder,
                                TicketPtr ticket, FolderHandler completionHandler) {
  services_.channelManager.getFolderContentAndHandleExceptions(channel, folder, std::move(ticket),
                                                               std::move(completionHandler));
}

// Search.

void Facade::searchContentOperation(Connect::ServiceList services, std::string searchPhrase, TicketPtr ticket,
                                    Connect::SearchServiceCompletionHandler serviceCompletionHandler,
                                    Connect::SearchContentCompletionHandler allCompletionHandler) {
  // The phrase is the user's own words: it goes to the back-end and nowhere else, so the
  // lines and spans of a search name the services and counts only.
  ZTK_LOG_INFO("Search content in {} services", services.size());
  auto span = services_.telemetry.createSpan("search_content", Json{{"service.ids", joinedIds(services)}});
  if (!ticket) ticket = CancellationTicket::none();

  auto countResults = [](TelemetrySpan& closing, const Connect::SearchResults& results) {
    std::int64_t count = 0;
    for (const auto& result : results) count += static_cast<std::int64_t>(result->content().size());
    closing.addAttribute("service.search.results.count", count);
  };
  auto close = fanOutClose<Connect::SearchResults>(
      "Search content", span, std::move(allCompletionHandler), countResults,
      [this, span, ticket](ErrorHandler pushed) { syncLinkedServicesUp(span, ticket, std::move(pushed)); });
  const bool noServices = services.empty();
  services_.consents.hasRequiredConsents(
      span, ticket,
      afterConsentCheck("Search content", close, noServices,
                        [this, span, ticket, services = std::move(services), phrase = std::move(searchPhrase),
                         serviceCompletionHandler, close] {
                          auto state = std::make_shared<SearchContentState>(
                              span, services, phrase, serviceCompletionHandler,
                              [close](Connect::SearchResults results, ErrorPtr error) {
                                close(std::move(results), std::move(error), true);
                              },
                              ticket);
                          const std::size_t workers = std::min(state->tasksLeft, kMaximumServicesInFlight);
                          for (std::size_t i = 0; i < workers; ++i) searchContentDequeueAndProcessService(state);
                        }));
}

void Facade::searchContentDequeueAndProcessService(const std::shared_ptr<SearchContentState>& state) {
  if (state->nextTaskIndex >= state->results.size()) return;
  auto result = state->results[state->nextTaskIndex++];
  searchService(result, state->span, state->phrase, state->cancellationTicket,
                [this, state](std::shared_ptr<StreamingService> service, Connect::ContentList content, ErrorPtr error) {
                  callHost(state->serviceCompletionHandler, std::move(service), std::move(content), error);
                  if (--state->tasksLeft > 0) {
                    searchContentDequeueAndProcessService(state);
                    return;
                  }
                  ErrorPtr all;
                  if (state->cancellationTicket->isCancellationRequested()) {
                    all = Errors::createErrorOperationCanceled(std::any(state->results));
                  }
                  state->allCompletionHandler(state->results, std::move(all));
                });
}

void Facade::searchService(const std::shared_ptr<SearchContentServiceResult>& serviceResult,
                           const TelemetrySpanPtr& parentSpan, const std::string& searchPhrase, TicketPtr ticket,
                           SearchServiceHandler completionHandler) {
  auto service = serviceResult->service();
  const std::string name = nameOf(service);
  ZTK_LOG_INFO("Search service {}", name);
  auto span = services_.telemetry.createSpan(
      "search_service", Json{{"service.id", service ? service->id().value_or("") : ""}}, parentSpan);
  auto end = [span, name, service, completionHandler](Connect::ContentList content, ErrorPtr error) {
    if (error) ZTK_LOG_FAILURE(error, "Search service {} error - {}", name, describe(error));
    ZTK_LOG_INFO("Search service {} complete", name);
    span->end();
    completionHandler(service, std::move(content), std::move(error));
  };
  auto failWith = [span, serviceResult, end](ErrorPtr error) {
    span->setStatus(kStatusError);
    span->setError(*error);
    end(serviceResult->content(), std::move(error));
  };

  if (ticket->isCancellationRequested()) {
    failWith(Errors::createErrorOperationCanceled(std::any(serviceResult->content())));
    return;
  }
  auto channel = service ? availableChannel(service->name()) : nullptr;
  if (!channel) {
    failWith(Errors::createErrorServiceTemporarilyUnavailable());
    return;
  }
  services_.channelManager.searchAndHandleExceptions(
      channel, searchPhrase, std::move(ticket),
      [service, serviceResult, channel, span, name, end](std::optional<ItemList> items, ErrorPtr error) {
        if (const auto& link = service->link()) StreamingServiceLinkFactory::updateFromChannel(*link, *channel);
        if (error) {
          span->setStatus(kStatusError);
          span->setError(*error);
        } else {
          span->setStatus(items ? kStatusOk : kStatusError);
        }
        const std::size_t count = items ? items->size() : 0;
        ZTK_LOG_INFO("Search service {} found {} results", name, count);
        if (!error) span->addAttribute("service.search.results.count", static_cast<std::int64_t>(count));
        auto& content = serviceResult->mutableContent();
        for (const auto& item : items.value_or(ItemList{})) {
          // Result titles are not logged either: they would tell what was searched for.
          if (!item) continue;
          content.push_back(StreamingContentFactory::createFromContentItem(*channel, *item));
        }
        end(serviceResult->content(), std::move(error));
      });
}

}  // namespace ztk::detail
