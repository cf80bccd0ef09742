#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The kind of credentials a channel asks for.
class ChannelCredentialsTypeEnum : public EnumClass<ChannelCredentialsTypeEnum> {
 public:
  enum class Value : std::int64_t {
    Invalid = -1,
    Anonymous = 0,
    UsernamePasswordOptional = 1,
    UsernamePassword = 2,
    UsernamePasswordServiceProvider = 3,
    ServiceProvider = 4,
    ZipCode = 5,
    UsernamePasswordPin = 6,
    SettingsCollection = 7,
    UsernamePasswordServiceProviderOptional = 8
  };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {
      {Value::Invalid, "Invalid"},
      {Value::Anonymous, "Anonymous"},
      {Value::UsernamePasswordOptional, "UsernamePasswordOptional"},
      {Value::UsernamePassword, "UsernamePassword"},
      {Value::UsernamePasswordServiceProvider, "UsernamePasswordServiceProvider"},
      {Value::ServiceProvider, "ServiceProvider"},
      {Value::ZipCode, "ZipCode"},
      {Value::UsernamePasswordPin, "UsernamePasswordPin"},
      {Value::SettingsCollection, "SettingsCollection"},
      {Value::UsernamePasswordServiceProviderOptional, "UsernamePasswordServiceProviderOptional"}};
};

}  // namespace ztk::detail
