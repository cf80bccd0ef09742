#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The action a provider telemetry event reports. There is no member 0.
class ProviderTelemetryActionEnum : public EnumClass<ProviderTelemetryActionEnum> {
 public:
  enum class Value : std::int64_t {
    Invalid = -1,
    ValidateLogin = 1,
    GetProfiles = 2,
    ValidateProfile = 3,
    LinkServiceLogin = 100
  };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {{Value::Invalid, "Invalid"},
                                                  {Value::ValidateLogin, "ValidateLogin"},
                                                  {Value::GetProfiles, "GetProfiles"},
                                                  {Value::ValidateProfile, "ValidateProfile"},
                                                  {Value::LinkServiceLogin, "LinkServiceLogin"}};
};

}  // namespace ztk::detail
