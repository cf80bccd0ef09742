#pragma once

#include "Platform/Log/Logger.h"

namespace ztk::platform::log {

// Writes each line to the system log (syslog(3)) with the priority of its flag: its
// formatter's text when one is set, else the message's text. It never calls openlog or
// closelog, so the host's own syslog settings stay as the host made them.
class SystemLogLogger : public Logger {
 public:
  void logMessage(const Message& message) override;
  std::string loggerName() const override { return "syslog"; }
};

}  // namespace ztk::platform::log
