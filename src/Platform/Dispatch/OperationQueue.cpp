#include "Platform/Dispatch/OperationQueue.h"

#include "Platform/Dispatch/Guard.h"

namespace ztk::platform {

void Operation::willChange(std::string_view key) {
  Observer observer;
  {
    std::lock_guard lock(observerMutex_);
    observer = observer_;
  }
  if (observer) observer(*this, key, false);
}

void Operation::didChange(std::string_view key) {
  Observer observer;
  {
    std::lock_guard lock(observerMutex_);
    observer = observer_;
  }
  if (observer) observer(*this, key, true);
}

struct OperationQueue::State : std::enable_shared_from_this<State> {
  std::string name;
  int maxConcurrent = 1;
  std::shared_ptr<DispatchQueue> underlying;

  mutable std::mutex mutex;
  std::deque<std::shared_ptr<Operation>> pending;
  std::set<Operation*> running;

  // Starts as many pending units as the width allows. Starting happens on the
  // underlying queue, never under the lock, so a body may add units freely.
  void startReady() {
    std::deque<std::shared_ptr<Operation>> starting;
    {
      std::lock_guard lock(mutex);
      while (!pending.empty() && static_cast<int>(running.size()) < maxConcurrent) {
        running.insert(pending.front().get());
        starting.push_back(std::move(pending.front()));
        pending.pop_front();
      }
    }
    for (auto& op : starting) {
      underlying->post([self = shared_from_this(), op] {
        // A unit whose start() throws will never report its end: it counts as finished, so
        // that the units behind it still start.
        const bool started = runGuarded("an operation's start", [&] { op->start(); });
        if (!started || !op->isAsynchronous() || op->isFinished()) self->finished(*op);
      });
    }
  }

  void finished(Operation& op) {
    {
      std::lock_guard lock(mutex);
      if (running.erase(&op) == 0) return;  // already counted
    }
    startReady();
  }
};

OperationQueue::OperationQueue(std::string name, int maxConcurrent, std::shared_ptr<DispatchQueue> underlying)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->maxConcurrent = maxConcurrent < 1 ? 1 : maxConcurrent;
  state_->underlying = underlying ? std::move(underlying) : makeSerialQueue(state_->name);
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  {
    // The unit keeps the queue's state alive while it is in flight.
    std::lock_guard lock(operation->observerMutex_);
    operation->observer_ = [state = state_](Operation& op, std::string_view key, bool did) {
      if (did && key == "isFinished" && op.isFinished()) state->finished(op);
    };
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(std::move(operation));
  }
  state_->startReady();
}

const std::string& OperationQueue::name() const { return state_->name; }
int OperationQueue::maxConcurrentOperationCount() const { return state_->maxConcurrent; }
const std::shared_ptr<DispatchQueue>& OperationQueue::underlyingQueue() const { return state_->underlying; }

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->running.size();
}

bool OperationQueue::everyUnitUpTo(const Operation& unit, const std::function<bool(const Operation&)>& test) const {
  std::lock_guard lock(state_->mutex);
  // A unit that has reported its end may still be counted in flight for a moment: it is
  // ahead of nothing.
  auto passes = [&](const Operation& op) { return op.isFinished() || test(op); };
  bool allPass = true;
  bool found = false;
  for (const Operation* op : state_->running) {
    allPass = allPass && passes(*op);
    found = found || op == &unit;
  }
  if (found) return allPass;
  for (const auto& op : state_->pending) {
    allPass = allPass && passes(*op);
    if (op.get() == &unit) return allPass;
  }
  return true;  // it has finished
}

}  // namespace ztk::platform
