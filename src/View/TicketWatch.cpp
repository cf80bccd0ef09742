#include "View/TicketWatch.h"

#include "Platform/Dispatch/MainQueue.h"

namespace ztk::detail {

std::shared_ptr<TicketWatch> TicketWatch::start(std::shared_ptr<CancellationTicket> ticket,
                                                std::function<void()> onCancel) {
  if (!ticket) ticket = CancellationTicket::none();
  auto watch = std::make_shared<TicketWatch>(Private{}, ticket, std::move(onCancel));
  ticket->addTask(watch);
  return watch;
}

TicketWatch::TicketWatch(Private, std::shared_ptr<CancellationTicket> ticket, std::function<void()> onCancel)
    : ticket_(ticket), onCancel_(std::move(onCancel)) {}

void TicketWatch::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (auto ticket = ticket_.lock()) ticket->removeTask(shared_from_this());
}

void TicketWatch::cancel() {
  // The ticket calls this on its own queue; the callback and the flag live on the main one.
  platform::MainQueue::shared().post([self = shared_from_this()] {
    if (self->stopped_ || !self->onCancel_) return;
    self->stopped_ = true;
    self->onCancel_();
  });
}

}  // namespace ztk::detail
