#include "Platform/Log/SystemLogLogger.h"

#include <syslog.h>

namespace ztk::platform::log {

namespace {

int priorityOf(Flag flag) {
  switch (flag) {
    case Error:
      return LOG_ERR;
    case Warning:
      return LOG_WARNING;
    case Info:
      return LOG_INFO;
    case Debug:
    case Verbose:
      return LOG_DEBUG;
    default:
      return LOG_NOTICE;
  }
}

}  // namespace

void SystemLogLogger::logMessage(const Message& message) {
  std::optional<std::string> line = message.text;
  if (auto format = formatter()) line = format(message);
  if (!line) return;
  // The line is data, never a format.
  ::syslog(priorityOf(message.flag), "%s", line->c_str());
}

}  // namespace ztk::platform::log
