#pragma once

#include <cstdint>

#include "Model/EnumClass.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

// The telemetry log level of a channel and of a telemetry message.
class TelemetryLogLevelEnum : public EnumClass<TelemetryLogLevelEnum> {
 public:
  enum class Value : std::int64_t {
    Trace = 0,
    Debug = 1,
    Information = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    None = 6
  };
  static constexpr Value defaultMember = Value::None;
  static constexpr EnumMember<Value> members[] = {
      {Value::Trace, "Trace"},     {Value::Debug, "Debug"}, {Value::Information, "Information"},
      {Value::Warning, "Warning"}, {Value::Error, "Error"}, {Value::Critical, "Critical"},
      {Value::None, "None"}};

  // The logging framework's flag for a level: Trace verbose, Debug debug, Information info,
  // Warning warning, Error and Critical error, anything else info.
  static int levelToLogFlag(std::int64_t level) {
    switch (level) {
      case 0:
        return platform::log::Verbose;
      case 1:
        return platform::log::Debug;
      case 3:
        return platform::log::Warning;
      case 4:
      case 5:
        return platform::log::Error;
      default:
        return platform::log::Info;
    }
  }
};

}  // namespace ztk::detail
