#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The outcome of a service login, posted with the provider telemetry of a link.
class LinkServiceLoginStatusEnum : public EnumClass<LinkServiceLoginStatusEnum> {
 public:
  enum class Value : std::int64_t { Invalid = -1, Success = 0, Errored = 1, Canceled = 2 };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {{Value::Invalid, "Invalid"},
                                                  {Value::Success, "Success"},
                                                  {Value::Errored, "Errored"},
                                                  {Value::Canceled, "Canceled"}};
};

}  // namespace ztk::detail
