#include "Platform/Otel/LogRecord.h"

#include <array>

namespace ztk::platform::otel {

std::string_view severityText(Severity severity) {
  static constexpr std::array<std::string_view, 24> texts = {
      "TRACE", "TRACE2", "TRACE3", "TRACE4", "DEBUG", "DEBUG2", "DEBUG3", "DEBUG4",
      "INFO",  "INFO2",  "INFO3",  "INFO4",  "WARN",  "WARN2",  "WARN3",  "WARN4",
      "ERROR", "ERROR2", "ERROR3", "ERROR4", "FATAL", "FATAL2", "FATAL3", "FATAL4"};
  auto index = static_cast<std::size_t>(severity) - 1;
  return index < texts.size() ? texts[index] : std::string_view();
}

}  // namespace ztk::platform::otel
