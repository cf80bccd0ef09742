#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Dispatch/DispatchQueue.h"

namespace ztk::platform {

// A unit of work for an OperationQueue. start() is called once, on the queue's underlying
// dispatch queue. A synchronous unit is finished when start() returns; an asynchronous one
// announces its state changes through willChange()/didChange() with the keys "isExecuting"
// and "isFinished", and the queue counts it in flight until it reports isFinished().
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  virtual ~Operation() = default;
  virtual void start() = 0;
  virtual bool isAsynchronous() const { return false; }
  virtual bool isExecuting() const = 0;
  virtual bool isFinished() const = 0;

 protected:
  void willChange(std::string_view key);
  void didChange(std::string_view key);

 private:
  friend class OperationQueue;
  using Observer = std::function<void(Operation&, std::string_view key, bool did)>;
  std::mutex observerMutex_;
  Observer observer_;
};

// Starts its units in the order they were added, at most `maxConcurrent` at a time, on an
// underlying dispatch queue; the next unit starts only when one in flight has finished.
// addOperation() may be called from any thread, also from inside a unit's body.
class OperationQueue {
 public:
  OperationQueue(std::string name, int maxConcurrent, std::shared_ptr<DispatchQueue> underlying);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(std::shared_ptr<Operation> operation);

  const std::string& name() const;
  int maxConcurrentOperationCount() const;
  const std::shared_ptr<DispatchQueue>& underlyingQueue() const;
  // Units added and not yet finished.
  std::size_t operationCount() const;
  // Whether `unit` and every unfinished unit ahead of it (those in flight, then those added
  // before it) pass `test`; true at once when `unit` is no longer in the queue. `test` runs
  // under the queue's lock: it must not use the queue.
  bool everyUnitUpTo(const Operation& unit, const std::function<bool(const Operation&)>& test) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ztk::platform
