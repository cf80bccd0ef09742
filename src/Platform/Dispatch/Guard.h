#pragma once

#include <string>
#include <utility>

namespace ztk::platform {

// "type - what()" of the exception being handled; call it only inside a catch block. Any
// thrown type is named, also one that is not a std::exception (then without a what()).
std::string describeCurrentException() noexcept;

// Writes one error line "<where> threw <type - what()>" for the exception being handled.
// Never throws; call it only inside a catch block.
void logCurrentException(const char* where) noexcept;

// Runs `body` and catches whatever it throws, of any type: the exception is logged as an
// error line naming `where`, and the caller goes on. Returns whether the body returned
// normally. Queues run every task through it, so that no task can stop a queue, and every
// call into C callbacks or host code that must not unwind goes through it too.
template <class Body>
bool runGuarded(const char* where, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    logCurrentException(where);
    return false;
  }
}

}  // namespace ztk::platform
