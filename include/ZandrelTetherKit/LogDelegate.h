#pragma once

#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The host's receiver of the SDK's log lines. log() is called on the SDK's logger queue,
// not on the main queue, one line at a time. `level` is 0 verbose, 1 debug, 2 info,
// 3 warning, 4 error (6 for a line of no known kind); `message` is "function: text".
class ZTK_EXPORT LogDelegate {
 public:
  virtual ~LogDelegate() = default;
  virtual void log(int level, const std::string& message) = 0;
};

}  // namespace ztk
