#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// How the back-end sizes a requested image; image URLs carry it as a number.
class SizingModeEnum : public EnumClass<SizingModeEnum> {
 public:
  enum class Value : std::int64_t { Invalid = -1, Default = 0, Auto = 1 };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {
      {Value::Invalid, "Invalid"}, {Value::Default, "Default"}, {Value::Auto, "Auto"}};
};

}  // namespace ztk::detail
