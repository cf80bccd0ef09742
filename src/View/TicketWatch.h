#pragma once

#include <functional>
#include <memory>

#include "ZandrelTetherKit/CancellationTicket.h"

namespace ztk::detail {

// Lets a screen hear that its call's ticket was cancelled: from start() until stop(), a
// cancelled ticket runs `onCancel` once, on the main queue (on a later turn, also when the
// ticket already was cancelled at start). The ticket holds the watch and the watch holds
// the callback, so a screen hands in one that holds it weakly. stop() ends the watch: the
// callback never runs after it returns. Main queue only, but for the ticket's own call of
// cancel().
class TicketWatch final : public CancellableTask, public std::enable_shared_from_this<TicketWatch> {
 public:
  static std::shared_ptr<TicketWatch> start(std::shared_ptr<CancellationTicket> ticket, std::function<void()> onCancel);

  struct Private {};
  TicketWatch(Private, std::shared_ptr<CancellationTicket> ticket, std::function<void()> onCancel);

  void stop();
  void cancel() override;

 private:
  std::weak_ptr<CancellationTicket> ticket_;
  std::function<void()> onCancel_;  // read on the main queue only
  bool stopped_ = false;            // main queue only
};

}  // namespace ztk::detail
