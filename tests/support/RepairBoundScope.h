#pragma once

#include <chrono>
#include <cstdint>

#include "Done/ParsedStatement.h"

namespace ztk::test {

// Sets the bound on the calling thread's repairs of malformed Done expressions for as long as it
// lives, then puts back the one before it.
class RepairBoundScope {
 public:
  explicit RepairBoundScope(const done::ParsedStatement::RepairBound& bound)
      : before_(done::ParsedStatement::repairBound()) {
    done::ParsedStatement::setRepairBound(bound);
  }
  ~RepairBoundScope() { done::ParsedStatement::setRepairBound(before_); }
  RepairBoundScope(const RepairBoundScope&) = delete;
  RepairBoundScope& operator=(const RepairBoundScope&) = delete;

 private:
  done::ParsedStatement::RepairBound before_;
};

// A repair bounded by a count of its work alone, which does not depend on the speed of the
// machine: so bounded, a test's costly repairs go through on any machine, also under a sanitizer
// (where the default bound, of CPU time, lets through a fraction of them), and texts that double
// their cost a dozen times over go far past it.
inline constexpr std::uint64_t TestRepairWork = 2'200'000;
inline const done::ParsedStatement::RepairBound WorkBound{std::chrono::nanoseconds::max(), TestRepairWork};

}  // namespace ztk::test
