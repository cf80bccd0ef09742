#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Platform/Otel/Baggage.h"

namespace ztk::platform::otel {

class Span;

// The keys under which a context holds values, with their numbers.
enum class ContextKey { ActiveSpan = 0, Baggage = 1 };

// A key from its number; none for any other number.
std::optional<ContextKey> contextKey(long long number);

// A value a context holds: a span or a baggage. Which one sits under which key is the
// holder's business; readers check.
using ContextValue = std::variant<std::shared_ptr<Span>, std::shared_ptr<const Baggage>>;

// Which span is active and which baggage is current, as seen from the calling thread or task.
class ContextManager {
 public:
  virtual ~ContextManager() = default;
  virtual std::optional<ContextValue> currentValue(ContextKey key) = 0;
  virtual void setCurrentValue(ContextKey key, ContextValue value) = 0;
  // Removes `value` as a value under the key (the latest time it was set); others stay.
  virtual void removeValue(ContextKey key, const ContextValue& value) = 0;
  // Runs `work` with `value` current under the key, then removes it again.
  virtual void withValue(ContextKey key, ContextValue value, const std::function<void()>& work);
};

// The SDK's own context manager: a stack of values per key for each thread. A value set on a
// thread is current on that thread until it is removed. Removal finds the value where it was
// set: on the calling thread when it was set there, else on the thread that set it last, so
// that a span whose context ends on another thread than the one that made it current (an
// operation finished by a callback elsewhere) does not stay active, as the parent of later
// spans and log records, on the thread it was made current on. Thread-safe.
class ThreadContextManager final : public ContextManager {
 public:
  ThreadContextManager();
  std::optional<ContextValue> currentValue(ContextKey key) override;
  // Whether any manager of this kind ever held a value in this process.
  static bool everSet();
  void setCurrentValue(ContextKey key, ContextValue value) override;
  void removeValue(ContextKey key, const ContextValue& value) override;

 private:
  const std::uint64_t id_;  // tells the threads' stacks of different managers apart
};

}  // namespace ztk::platform::otel
