#pragma once

#include "Model/EnumClass.h"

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
  static constexpr EnumMember<Value> members[] = {{Value::Trace, "Trace"},         {Value::Debug, "Debug"},
                                                  {Value::Information, "Information"}, {Value::Warning, "Warning"},
                                                  {Value::Error, "Error"},         {Value::Critical, "Critical"},
                                                  {Value::None, "None"}};
};

}  // namespace ztk::detail
