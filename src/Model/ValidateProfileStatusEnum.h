#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The status a channel's script answers to a profile validation.
class ValidateProfileStatusEnum : public EnumClass<ValidateProfileStatusEnum> {
 public:
  enum class Value : std::int64_t {
    Success = 0,
    Error = 1,
    ErrorUnknown = 2,
    ErrorWrongCredentials = 3,
    ErrorBadRequest = 4,
    ErrorUnsupported = 5,
    ErrorNotFound = 6,
    ErrorIncorrectPin = 7
  };
  static constexpr Value defaultMember = Value::ErrorUnknown;
  static constexpr EnumMember<Value> members[] = {{Value::Success, "Success"},
                                                  {Value::Error, "Error"},
                                                  {Value::ErrorUnknown, "ErrorUnknown"},
                                                  {Value::ErrorWrongCredentials, "ErrorWrongCredentials"},
                                                  {Value::ErrorBadRequest, "ErrorBadRequest"},
                                                  {Value::ErrorUnsupported, "ErrorUnsupported"},
                                                  {Value::ErrorNotFound, "ErrorNotFound"},
                                                  {Value::ErrorIncorrectPin, "ErrorIncorrectPin"}};
};

}  // namespace ztk::detail
