#include "Platform/Log/Log.h"

#include <cstdio>

namespace ztk::platform::log {

// Until loggers can be registered, every line goes to standard error.
void write(Flag flag, const char* /*file*/, const char* function, int /*line*/, std::string message) {
  std::fprintf(stderr, "[%d] %s: %s\n", static_cast<int>(flag), function, message.c_str());
}

}  // namespace ztk::platform::log
