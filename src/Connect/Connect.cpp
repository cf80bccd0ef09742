#include "ZandrelTetherKit/Connect.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "Common/Errors.h"
#include "Common/Operation.h"
#include "Connect/ConnectAccess.h"
#include "Connect/ReentrantOnce.h"
#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/MainQueue.h"

namespace ztk {

using detail::Facade;
using detail::Operation;

namespace {

class Answering;
// The unit whose host completion handler runs on this thread now: the innermost one, when a
// handler runs a nested main loop in which another handler runs. That unit ends as soon as
// its handler returns.
thread_local const Answering* unitAnswering = nullptr;

// Marks `unit` as answering on this thread for the lifetime of the scope, and holds it
// meanwhile.
class Answering {
 public:
  explicit Answering(std::shared_ptr<const Operation> unit)
      : unit_(std::move(unit)), previous_(std::exchange(unitAnswering, this)) {}
  ~Answering() { unitAnswering = previous_; }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;

  const std::shared_ptr<const Operation>& unit() const { return unit_; }

 private:
  const std::shared_ptr<const Operation> unit_;
  const Answering* const previous_;
};

}  // namespace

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

  // Image fetches run beside the queue of the other calls and wait for none of them, but
  // for one case: a fetch made while the configure() calls before it are next on the default
  // queue, with nothing ahead of them, waits until their bodies have applied them, so that a
  // fetch made right after configure() goes out with its proxy. A call whose completion
  // handler is making the fetch, on this thread, is not ahead of them either: it ends when
  // that handler returns, so a configure() and a fetch made in a handler go as they would on
  // an idle queue. Behind anything else (a screen that waits for the user, any other call in
  // flight, one whose handlers that do not end it are running) a fetch goes at once with the
  // configuration in force: it would wait as long as that call. A configure() body that does
  // not apply at once (it first sends the user's unsent link changes) is not waited for
  // either, so a fetch waits only for bodies that run straight through.
  struct PendingConfigure {
    std::uint64_t number;
    std::weak_ptr<const platform::Operation> unit;  // the unit holds this state
  };
  std::mutex configuresMutex;
  std::uint64_t configuresCalled = 0;
  std::uint64_t configuresApplied = 0;
  std::uint64_t configureWaiting = 0;              // the configure() whose body waits, if any
  std::deque<PendingConfigure> pendingConfigures;  // called and not yet applied, in call order
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waitingForConfigures;

  // What an image fetch waits for: the first `count` configure() calls, and when that
  // relies on it, the end of the unit whose handler made the fetch.
  struct ConfigureWait {
    std::uint64_t count = 0;
    std::weak_ptr<const Operation> handlerUnit;
  };
  // What an image fetch made now waits for: all the configure() calls made so far when only
  // they, and the unit whose handler makes the fetch, are ahead on the default queue, else
  // nothing. Any thread.
  ConfigureWait configuresToWaitFor() {
    std::vector<std::shared_ptr<const platform::Operation>> held;  // alive while looked for
    std::uint64_t count = 0;
    {
      std::lock_guard lock(configuresMutex);
      if (pendingConfigures.empty() || configureWaiting != 0) return {};
      count = pendingConfigures.back().number;
      for (const auto& pending : pendingConfigures) {
        if (auto unit = pending.unit.lock()) held.push_back(std::move(unit));
      }
    }
    // A unit already released has finished, and so have those before it.
    if (held.empty()) return {};
    std::vector<const platform::Operation*> configures;
    for (const auto& unit : held) configures.push_back(unit.get());
    std::sort(configures.begin(), configures.end(), std::less<>());
    const platform::Operation* const answering = unitAnswering ? unitAnswering->unit().get() : nullptr;
    bool behindHandler = false;
    const bool onlyConfiguresAhead =
        Operation::defaultOperationQueue().everyUnitUpTo(*held.back(), [&](const platform::Operation& unit) {
          if (std::binary_search(configures.begin(), configures.end(), &unit, std::less<>())) return true;
          if (&unit != answering) return false;
          behindHandler = true;
          return true;
        });
    if (!onlyConfiguresAhead) return {};
    ConfigureWait wait{count, {}};
    if (behindHandler) wait.handlerUnit = unitAnswering->unit();
    return wait;
  }
  // Main queue, in call order.
  void configureApplied(std::uint64_t number) {
    std::vector<std::function<void()>> ready;
    std::vector<PendingConfigure> done;
    {
      std::lock_guard lock(configuresMutex);
      configuresApplied = std::max(configuresApplied, number);
      while (!pendingConfigures.empty() && pendingConfigures.front().number <= configuresApplied) {
        done.push_back(std::move(pendingConfigures.front()));
        pendingConfigures.pop_front();
      }
      if (configureWaiting <= configuresApplied) configureWaiting = 0;
      auto firstWaiting =
          std::stable_partition(waitingForConfigures.begin(), waitingForConfigures.end(),
                                [&](const auto& waiting) { return waiting.first <= configuresApplied; });
      for (auto it = waitingForConfigures.begin(); it != firstWaiting; ++it) ready.push_back(std::move(it->second));
      waitingForConfigures.erase(waitingForConfigures.begin(), firstWaiting);
    }
    for (auto& work : ready) work();
  }
  // After a configure() body has returned without having applied: it waits for something
  // (the network), and the fetches that wait for it go now. Main queue.
  void configureReturned(std::uint64_t number) {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> ready;
    {
      std::lock_guard lock(configuresMutex);
      if (configuresApplied >= number) return;
      configureWaiting = number;
      ready.swap(waitingForConfigures);
    }
    for (auto& waiting : ready) waiting.second();
  }
  // Runs `work` now when the first `count` configure() calls have been applied or one of
  // them waits, else once they are applied or one waits. Main queue.
  //
  // A fetch made in a handler has its turn here once that handler has returned and its unit
  // has ended, unless the handler runs a nested main loop (a host that waits there for a
  // result, the fetch's own among them): then the configure() calls cannot apply before the
  // handler returns, and the fetch goes at once with the configuration in force.
  void afterConfigures(const ConfigureWait& wait, std::function<void()> work) {
    const auto handlerUnit = wait.handlerUnit.lock();
    if (!handlerUnit || handlerUnit->isFinished()) {
      std::lock_guard lock(configuresMutex);
      if (configuresApplied < wait.count && configureWaiting == 0) {
        waitingForConfigures.emplace_back(wait.count, std::move(work));
        return;
      }
    }
    work();
  }
};

namespace {

// The host's handler as the facade calls it: it runs once (later calls are dropped), a
// throw is logged, and then `unit` finishes so that the next call can run. While the handler
// runs, `unit` counts as answering on this thread.
template <class... Args>
std::function<void(Args...)> finishing(std::function<void(Args...)> handler, std::weak_ptr<const Operation> unit,
                                       Operation::FinishCallback finish) {
  auto called = std::make_shared<bool>(false);
  return [handler = std::move(handler), unit = std::move(unit), finish = std::move(finish), called](Args... args) {
    if (*called) return;
    *called = true;
    if (handler) {
      const Answering answering(unit.lock());
      platform::runGuarded("completion handler", [&] { handler(std::move(args)...); });
    }
    finish();
  };
}

Connect::TicketPtr orNone(Connect::TicketPtr ticket) { return ticket ? std::move(ticket) : CancellationTicket::none(); }

// Queues a call with a host handler, which gets exactly one answer on every road: `body`
// runs the facade with the finishing handler, and when it throws before that handler has
// answered, `fail` answers it with the unknown error (the unit then finishes through it).
template <class... Args, class Body, class Fail>
void queueAnswered(Connect& connect, platform::OperationQueue& operationQueue, std::function<void(Args...)> handler,
                   Body body, Fail fail) {
  detail::ConnectAccess::queue(
      connect, operationQueue,
      [handler = std::move(handler), body = std::move(body), fail](Facade& facade, std::weak_ptr<const Operation> unit,
                                                                   Operation::FinishCallback finish) {
        auto answer = finishing(handler, std::move(unit), std::move(finish));
        if (!platform::runGuarded("Connect operation", [&] { body(facade, answer); })) {
          fail(answer, detail::Errors::createErrorUnknown());
        }
      });
}
template <class... Args, class Body, class Fail>
void queueAnswered(Connect& connect, std::function<void(Args...)> handler, Body body, Fail fail) {
  queueAnswered(connect, Operation::defaultOperationQueue(), std::move(handler), std::move(body), std::move(fail));
}

// The answers of a failed call, by the shape of its handler.
const auto failWithNoServices = [](const Connect::ServicesHandler& answer, ErrorPtr error) { answer({}, error); };
const auto failWithFalse = [](const std::function<void(bool, ErrorPtr)>& answer, ErrorPtr error) {
  answer(false, error);
};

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
  // Numbered and queued under one lock, so that the pending configure() calls are known in
  // queue order to an image fetch made on any thread.
  std::lock_guard lock(impl_->configuresMutex);
  const std::uint64_t number = ++impl_->configuresCalled;
  auto unit = detail::ConnectAccess::queue(
      *this, [impl = impl_, options, number](Facade& facade, std::weak_ptr<const Operation>,
                                             Operation::FinishCallback finish) {
        // Applied also when the body fails: what waits for it must not wait for ever.
        auto applied = [impl, number, finish] {
          impl->configureApplied(number);
          finish();
        };
        if (!platform::runGuarded("configure", [&] { facade.configureOperation(options, applied); })) applied();
        impl->configureReturned(number);
      });
  impl_->pendingConfigures.push_back({number, std::move(unit)});
}

void Connect::setUserTokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken) {
  detail::ConnectAccess::queue(*this, [accessToken, refreshToken](Facade& facade, std::weak_ptr<const Operation>,
                                                                  Operation::FinishCallback finish) {
    facade.setUserTokensOperation(accessToken, refreshToken, std::move(finish));
  });
}

void Connect::clearUserData() {
  detail::ConnectAccess::queue(*this,
                               [](Facade& facade, std::weak_ptr<const Operation>, Operation::FinishCallback finish) {
                                 facade.clearUserDataOperation(std::move(finish));
                               });
}

void Connect::fetchServices(TicketPtr ticket, ServicesHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [ticket](Facade& facade, ServicesHandler answer) { facade.fetchServicesOperation(orNone(ticket), answer); },
      failWithNoServices);
}

void Connect::fetchLinkedServices(TicketPtr ticket, ServicesHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [ticket](Facade& facade, ServicesHandler answer) { facade.fetchLinkedServicesOperation(orNone(ticket), answer); },
      failWithNoServices);
}

void Connect::fetchBrokenServices(TicketPtr ticket, ServicesHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [ticket](Facade& facade, ServicesHandler answer) { facade.fetchBrokenServicesOperation(orNone(ticket), answer); },
      failWithNoServices);
}

void Connect::requiresUserConsent(TicketPtr ticket, RequiresUserConsentHandler completionHandler) {
  // The check passes the ticket on as given; the consents service accepts none.
  queueAnswered(
      *this, std::move(completionHandler),
      [ticket](Facade& facade, RequiresUserConsentHandler answer) {
        facade.requiresUserConsentOperation(ticket, answer);
      },
      failWithFalse);
}

void Connect::requestUserConsent(TicketPtr ticket, RequestUserConsentHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [ticket](Facade& facade, RequestUserConsentHandler answer) {
        facade.requestUserConsentOperation(nullptr, orNone(ticket), answer);
      },
      failWithFalse);
}

void Connect::linkService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                          LinkServiceHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [service, ticket](Facade& facade, LinkServiceHandler answer) {
        facade.linkServiceOperation(service, orNone(ticket), answer);
      },
      [service](const LinkServiceHandler& answer, ErrorPtr error) { answer(service, false, error); });
}

void Connect::manageLinkedService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                                  ServiceHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [service, ticket](Facade& facade, ServiceHandler answer) {
        facade.manageLinkedServiceOperation(service, orNone(ticket), answer);
      },
      [service](const ServiceHandler& answer, ErrorPtr error) { answer(service, error); });
}

void Connect::unlinkService(std::shared_ptr<StreamingService> service, TicketPtr ticket,
                            ServiceHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [service, ticket](Facade& facade, ServiceHandler answer) {
        facade.unlinkServiceOperation(service, orNone(ticket), answer);
      },
      [service](const ServiceHandler& answer, ErrorPtr error) { answer(service, error); });
}

void Connect::fetchCategories(TicketPtr ticket, CategoriesHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [ticket](Facade& facade, CategoriesHandler answer) { facade.fetchCategoriesOperation(orNone(ticket), answer); },
      [](const CategoriesHandler& answer, ErrorPtr error) { answer({}, error); });
}

void Connect::fetchContent(CategoryList categories, ServiceList services, TicketPtr ticket,
                           ServiceErrorHandler serviceErrorHandler,
                           CategoryServiceCompletionHandler categoryServiceCompletionHandler,
                           FetchContentCompletionHandler allCompletionHandler) {
  // Only the all-handler ends the unit; the others run while it is in flight.
  queueAnswered(
      *this, std::move(allCompletionHandler),
      [categories = std::move(categories), services = std::move(services), ticket, serviceErrorHandler,
       categoryServiceCompletionHandler](Facade& facade, FetchContentCompletionHandler answer) {
        facade.fetchContentOperation(categories, services, orNone(ticket), serviceErrorHandler,
                                     categoryServiceCompletionHandler, answer);
      },
      [](const FetchContentCompletionHandler& answer, ErrorPtr error) { answer({}, error); });
}

void Connect::searchContent(ServiceList services, std::string searchPhrase, TicketPtr ticket,
                            SearchServiceCompletionHandler serviceCompletionHandler,
                            SearchContentCompletionHandler allCompletionHandler) {
  queueAnswered(
      *this, std::move(allCompletionHandler),
      [services = std::move(services), phrase = std::move(searchPhrase), ticket, serviceCompletionHandler](
          Facade& facade, SearchContentCompletionHandler answer) {
        facade.searchContentOperation(services, phrase, orNone(ticket), serviceCompletionHandler, answer);
      },
      [](const SearchContentCompletionHandler& answer, ErrorPtr error) { answer({}, error); });
}

void Connect::fetchContentChildren(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                   ContentChildrenHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [content, ticket](Facade& facade, ContentChildrenHandler answer) {
        facade.fetchContentChildrenOperation(content, orNone(ticket), answer);
      },
      [content](const ContentChildrenHandler& answer, ErrorPtr error) { answer(content, {}, error); });
}

void Connect::fetchContentDetails(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                  ContentDetailsHandler completionHandler) {
  queueAnswered(
      *this, std::move(completionHandler),
      [content, ticket](Facade& facade, ContentDetailsHandler answer) {
        facade.fetchContentDetailsOperation(content, orNone(ticket), answer);
      },
      [content](const ContentDetailsHandler& answer, ErrorPtr error) { answer(content, nullptr, error); });
}

void Connect::fetchImage(std::string imageUrl, TicketPtr ticket, ImageHandler completionHandler) {
  queueAnswered(
      *this, Operation::concurrentOperationQueue(), std::move(completionHandler),
      [impl = impl_, wait = impl_->configuresToWaitFor(), url = std::move(imageUrl), ticket](Facade& facade,
                                                                                             ImageHandler answer) {
        impl->afterConfigures(wait, [&facade, url, ticket, answer] {
          if (!platform::runGuarded("Connect operation",
                                    [&] { facade.fetchImageOperation(url, orNone(ticket), answer); })) {
            answer(std::nullopt, detail::Errors::createErrorUnknown());
          }
        });
      },
      [](const ImageHandler& answer, ErrorPtr error) { answer(std::nullopt, error); });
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

std::shared_ptr<Operation> ConnectAccess::queue(Connect& connect, Body body) {
  return queue(connect, Operation::defaultOperationQueue(), std::move(body));
}

std::shared_ptr<Operation> ConnectAccess::queue(Connect& connect, platform::OperationQueue& operationQueue, Body body) {
  // The unit is made before it is added, so that its body knows it from its first run.
  auto self = std::make_shared<std::weak_ptr<const Operation>>();
  auto unit = std::make_shared<Operation>(
      [impl = connect.impl_, body = std::move(body), self](Operation::FinishCallback finish) {
        impl->whenOpen([impl, body, unit = *self, finish] {
          if (!platform::runGuarded("Connect operation", [&] { body(*impl->facade, unit, finish); })) finish();
        });
      });
  *self = unit;
  operationQueue.addOperation(unit);
  return unit;
}

Facade* ConnectAccess::facade(Connect& connect) {
  std::lock_guard lock(connect.impl_->mutex);
  return connect.impl_->facade.get();
}

}  // namespace ztk::detail
