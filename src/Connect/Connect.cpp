#include "ZandrelTetherKit/Connect.h"

#include <mutex>
#include <vector>

#include "Common/Operation.h"
#include "Connect/ConnectAccess.h"
#include "Connect/ReentrantOnce.h"
#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/MainQueue.h"

namespace ztk {

using detail::Facade;
using detail::Operation;

// The facade behind a Connect, and the work that waits for it while it is being made.
struct Connect::Impl {
  std::mutex mutex;
  bool isOpen = false;
  std::vector<std::function<void()>> waiting;
  std::unique_ptr<Facade> facade;

  // Runs `work` now when open, else once opened. Main queue.
  void whenOpen(std::function<void()> work) {
    {
      std::lock_guard lock(mutex);
      if (!isOpen) {
        waiting.push_back(std::move(work));
        return;
      }
    }
    work();
  }

  void open(std::unique_ptr<Facade> made) {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex);
      facade = std::move(made);
      isOpen = true;
      ready.swap(waiting);
    }
    for (auto& work : ready) platform::MainQueue::shared().post(std::move(work));
  }
};

namespace {

// The host's handler as the facade calls it: it runs once (later calls are dropped), a
// throw is logged, and then the unit finishes so that the next call can run.
template <class... Args>
std::function<void(Args...)> finishing(std::function<void(Args...)> handler, Operation::FinishCallback finish) {
  auto called = std::make_shared<bool>(false);
  return [handler = std::move(handler), finish = std::move(finish), called](Args... args) {
    if (*called) return;
    *called = true;
    if (handler) platform::runGuarded("completion handler", [&] { handler(std::move(args)...); });
    finish();
  };
}

Connect::TicketPtr orNone(Connect::TicketPtr ticket) { return ticket ? std::move(ticket) : CancellationTicket::none(); }

}  // namespace

Connect::Connect() : impl_(std::make_shared<Impl>()) {}

Connect::~Connect() = default;

Connect& Connect::shared() {
  // Kept for the whole process on purpose, past static destruction: units still in flight
  // and other threads may use the shared instance while the process exits.
  static auto* const once = new detail::ReentrantOnce<Connect>();
  return once->get([] { return detail::ConnectAccess::make(); },
                   [](Connect& connect) { detail::ConnectAccess::open(connect, Facade::createShared()); });
}

void Connect::configure(const ConnectOptions& options) {
  detail::ConnectAccess::queue(*this, [options](Facade& facade, Operation::FinishCallback finish) {
    facade.configureOperation(options, std::move(finish));
  });
}

void Connect::setUserTokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken) {
  detail::ConnectAccess::queue(*this, [accessToken, refreshToken](Facade& facade, Operation::FinishCallback finish) {
    facade.setUserTokensOperation(accessToken, refreshToken, std::move(finish));
  });
}

void Connect::clearUserData() {
  detail::ConnectAccess::queue(*this, [](Facade& facade, Operation::FinishCallback finish) {
    facade.clearUserDataOperation(std::move(finish));
  });
}

void Connect::fetchServices(TicketPtr ticket, ServicesHandler completionHandler) {
  detail::ConnectAccess::queue(*this, [ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.fetchServicesOperation(orNone(ticket), finishing(completionHandler, std::move(finish)));
  });
}

void Connect::fetchLinkedServices(TicketPtr ticket, ServicesHandler completionHandler) {
  detail::ConnectAccess::queue(*this, [ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.fetchLinkedServicesOperation(orNone(ticket), finishing(completionHandler, std::move(finish)));
  });
}

void Connect::fetchBrokenServices(TicketPtr ticket, ServicesHandler completionHandler) {
  detail::ConnectAccess::queue(*this, [ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.fetchBrokenServicesOperation(orNone(ticket), finishing(completionHandler, std::move(finish)));
  });
}

void Connect::requiresUserConsent(TicketPtr ticket, RequiresUserConsentHandler completionHandler) {
  // The check passes the ticket on as given; the consents service accepts none.
  detail::ConnectAccess::queue(*this, [ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.requiresUserConsentOperation(ticket, finishing(completionHandler, std::move(finish)));
  });
}

void Connect::requestUserConsent(TicketPtr ticket, RequestUserConsentHandler completionHandler) {
  detail::ConnectAccess::queue(*this, [ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.requestUserConsentOperation(nullptr, orNone(ticket), finishing(completionHandler, std::move(finish)));
  });
}

void Connect::linkService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                          LinkServiceHandler completionHandler) {
  detail::ConnectAccess::queue(
      *this, [service, ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.linkServiceOperation(service, orNone(ticket), finishing(completionHandler, std::move(finish)));
      });
}

void Connect::manageLinkedService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                                  ServiceHandler completionHandler) {
  detail::ConnectAccess::queue(
      *this, [service, ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.manageLinkedServiceOperation(service, orNone(ticket), finishing(completionHandler, std::move(finish)));
      });
}

void Connect::unlinkService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                            ServiceHandler completionHandler) {
  detail::ConnectAccess::queue(
      *this, [service, ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.unlinkServiceOperation(service, orNone(ticket), finishing(completionHandler, std::move(finish)));
      });
}

void Connect::fetchCategories(TicketPtr ticket, CategoriesHandler completionHandler) {
  detail::ConnectAccess::queue(*this, [ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.fetchCategoriesOperation(orNone(ticket), finishing(completionHandler, std::move(finish)));
  });
}

void Connect::fetchContent(CategoryList categories, ServiceList services, TicketPtr ticket,
                           ServiceErrorHandler serviceErrorHandler,
                           CategoryServiceCompletionHandler categoryServiceCompletionHandler,
                           FetchContentCompletionHandler allCompletionHandler) {
  // Only the all-handler ends the unit; the others run while it is in flight.
  detail::ConnectAccess::queue(*this, [categories = std::move(categories), services = std::move(services), ticket,
                                       serviceErrorHandler, categoryServiceCompletionHandler,
                                       allCompletionHandler](Facade& facade, Operation::FinishCallback finish) {
    facade.fetchContentOperation(categories, services, orNone(ticket), serviceErrorHandler,
                                 categoryServiceCompletionHandler, finishing(allCompletionHandler, std::move(finish)));
  });
}

void Connect::searchContent(ServiceList services, std::string searchPhrase, TicketPtr ticket,
                            SearchServiceCompletionHandler serviceCompletionHandler,
                            SearchContentCompletionHandler allCompletionHandler) {
  detail::ConnectAccess::queue(
      *this, [services = std::move(services), phrase = std::move(searchPhrase), ticket, serviceCompletionHandler,
              allCompletionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.searchContentOperation(services, phrase, orNone(ticket), serviceCompletionHandler,
                                      finishing(allCompletionHandler, std::move(finish)));
      });
}

void Connect::fetchContentChildren(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                   ContentChildrenHandler completionHandler) {
  detail::ConnectAccess::queue(
      *this, [content, ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.fetchContentChildrenOperation(content, orNone(ticket), finishing(completionHandler, std::move(finish)));
      });
}

void Connect::fetchContentDetails(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                  ContentDetailsHandler completionHandler) {
  detail::ConnectAccess::queue(
      *this, [content, ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.fetchContentDetailsOperation(content, orNone(ticket), finishing(completionHandler, std::move(finish)));
      });
}

void Connect::fetchImage(std::string imageUrl, TicketPtr ticket, ImageHandler completionHandler) {
  detail::ConnectAccess::queue(
      *this, Operation::concurrentOperationQueue(),
      [url = std::move(imageUrl), ticket, completionHandler](Facade& facade, Operation::FinishCallback finish) {
        facade.fetchImageOperation(url, orNone(ticket), finishing(completionHandler, std::move(finish)));
      });
}

}  // namespace ztk

namespace ztk::detail {

std::unique_ptr<Connect> ConnectAccess::make() { return std::unique_ptr<Connect>(new Connect()); }

void ConnectAccess::open(Connect& connect, std::unique_ptr<Facade> facade) { connect.impl_->open(std::move(facade)); }

std::unique_ptr<Connect> ConnectAccess::make(std::unique_ptr<Facade> facade) {
  auto connect = make();
  open(*connect, std::move(facade));
  return connect;
}

void ConnectAccess::queue(Connect& connect, Body body) {
  queue(connect, Operation::defaultOperationQueue(), std::move(body));
}

void ConnectAccess::queue(Connect& connect, platform::OperationQueue& operationQueue, Body body) {
  Operation::startAsyncOperationWithQueueAndBlock(
      operationQueue, [impl = connect.impl_, body = std::move(body)](Operation::FinishCallback finish) {
        impl->whenOpen([impl, body, finish] {
          if (!platform::runGuarded("Connect operation", [&] { body(*impl->facade, finish); })) finish();
        });
      });
}

Facade* ConnectAccess::facade(Connect& connect) {
  std::lock_guard lock(connect.impl_->mutex);
  return connect.impl_->facade.get();
}

}  // namespace ztk::detail
