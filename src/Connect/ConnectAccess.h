#pragma once

#include <memory>

#include "Common/Operation.h"
#include "Connect/Facade.h"
#include "ZandrelTetherKit/Connect.h"

namespace ztk::detail {

// Makes Connect objects over given services, for Connect::shared() and for tests and the
// sample. A Connect is made first and opened later: calls made in between are queued as
// usual, and their work waits until it is opened, then runs in call order.
class ConnectAccess {
 public:
  ConnectAccess() = delete;

  static std::unique_ptr<Connect> make();
  static void open(Connect& connect, std::unique_ptr<Facade> facade);
  // A Connect that is open at once.
  static std::unique_ptr<Connect> make(std::unique_ptr<Facade> facade);
  // Null until opened.
  static Facade* facade(Connect& connect);

  // Queues a unit whose work runs once the Connect is open, on the default operation queue
  // unless another is given, and returns it; a body that throws still finishes its unit. The
  // body is given its own unit (it may have been released once finished).
  using Body =
      std::function<void(Facade& facade, std::weak_ptr<const Operation> unit, Operation::FinishCallback finish)>;
  static std::shared_ptr<Operation> queue(Connect& connect, Body body);
  static std::shared_ptr<Operation> queue(Connect& connect, platform::OperationQueue& queue, Body body);
};

}  // namespace ztk::detail
