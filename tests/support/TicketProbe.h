#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "ZandrelTetherKit/CancellationTicket.h"

namespace ztk::test {

// Cancels the ticket and waits until it has cancelled the tasks it held: what they post to
// the main queue (a screen's close) is then queued there, not yet run, so a test can act in
// the same main-loop turn before it runs.
inline void cancelAndWaitUntilQueued(CancellationTicket& ticket) {
  class Probe final : public CancellableTask {
   public:
    void cancel() override { heard.set_value(); }
    std::promise<void> heard;
  };
  auto probe = std::make_shared<Probe>();
  auto heard = probe->heard.get_future();
  ticket.cancel();
  ticket.addTask(probe);  // cancelled after the ticket's own step, which cancels the others first
  ASSERT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace ztk::test
