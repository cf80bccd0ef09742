#pragma once

#include <cstdint>

#include "Model/EnumClass.h"

namespace ztk::detail {

// The outcome a caller reports for a span.
class TelemetrySpanStatusEnum : public EnumClass<TelemetrySpanStatusEnum> {
 public:
  enum class Value : std::int64_t { Unknown = 0, Success = 1, Failed = 2 };
  static constexpr Value defaultMember = Value::Unknown;
  static constexpr EnumMember<Value> members[] = {
      {Value::Unknown, "Unknown"}, {Value::Success, "Success"}, {Value::Failed, "Failed"}};
};

}  // namespace ztk::detail
