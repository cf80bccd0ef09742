#pragma once

#include <cstdint>

#include "Model/EnumClass.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

// The level of a telemetry message and of a channel's telemetry log level.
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

// The outcome a caller reports for a span.
class TelemetrySpanStatusEnum : public EnumClass<TelemetrySpanStatusEnum> {
 public:
  enum class Value : std::int64_t { Unknown = 0, Success = 1, Failed = 2 };
  static constexpr Value defaultMember = Value::Unknown;
  static constexpr EnumMember<Value> members[] = {
      {Value::Unknown, "Unknown"}, {Value::Success, "Success"}, {Value::Failed, "Failed"}};
};

}  // namespace ztk::detail
