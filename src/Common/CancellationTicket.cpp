#include "ZandrelTetherKit/CancellationTicket.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/Once.h"
#include "ZandrelTetherKit/OperationCanceledException.h"

namespace ztk {

CancellationTicket::CancellationTicket()
    : inert_(false),
      state_(std::make_shared<State>()),
      tasksQueue_(platform::makeSerialQueue("ztk.CancellationTicket.tasks")) {}

CancellationTicket::CancellationTicket(InertTag) : inert_(true), state_(std::make_shared<State>()) {}

CancellationTicket::~CancellationTicket() = default;

const std::shared_ptr<CancellationTicket>& CancellationTicket::none() {
  static platform::OnceFlag once;
  static std::shared_ptr<CancellationTicket>* ticket = nullptr;  // lives for the process
  platform::runOnce(once, [] { ticket = new std::shared_ptr<CancellationTicket>(new CancellationTicket(InertTag{})); });
  return *ticket;
}

void CancellationTicket::cancel() {
  if (inert_) return;
  state_->canceled.store(true);
  tasksQueue_->post([state = state_] {
    auto tasks = std::move(state->tasks);
    state->tasks.clear();
    // A task whose cancel() throws is logged; the others are cancelled all the same.
    for (const auto& task : tasks) platform::runGuarded("a task's cancel", [&] { task->cancel(); });
  });
}

bool CancellationTicket::isCancellationRequested() const { return state_->canceled.load(); }

void CancellationTicket::throwIfCancellationRequested() const {
  if (isCancellationRequested()) throw OperationCanceledException();
}

void CancellationTicket::addTask(std::shared_ptr<CancellableTask> task) {
  if (inert_ || !task) return;
  tasksQueue_->post([state = state_, task = std::move(task)] {
    if (state->canceled.load()) {
      platform::runGuarded("a task's cancel", [&] { task->cancel(); });
    } else {
      state->tasks.insert(task);
    }
  });
}

void CancellationTicket::removeTask(std::shared_ptr<CancellableTask> task) {
  if (inert_ || !task) return;
  tasksQueue_->post([state = state_, task = std::move(task)] { state->tasks.erase(task); });
}

}  // namespace ztk
