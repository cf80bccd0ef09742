#pragma once

#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The host's receiver of the SDK's log lines. `level` is 0 verbose, 1 debug, 2 info,
// 3 warning, 4 error (6 for a line of no known kind); `message` is "function: text".
//
// Threads: log() is called on the SDK's own logger thread, one line at a time, never on the
// main thread. Error lines (level 4) are delivered synchronously: the thread that wrote the
// line, often the main thread, waits until log() has returned. So log() must return
// promptly and must never wait for the main thread or the main queue (no synchronous hop
// to it, no waiting on work posted to it): that would block the main thread for as long as
// it waits. Hand the line to a queue of your own when it needs the main thread. An
// exception thrown by log() is dropped; the line still reaches the system log.
class ZTK_EXPORT LogDelegate {
 public:
  virtual ~LogDelegate() = default;
  virtual void log(int level, const std::string& message) = 0;
};

}  // namespace ztk
