#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The redirect mode of a page script's fetch request; read from texts only.
class FetchRequestRedirectEnum : public EnumClass<FetchRequestRedirectEnum, EnumReading::TextOnly> {
 public:
  enum class Value : std::int64_t { Follow = 0, Error = 1, Manual = 2 };
  static constexpr Value defaultMember = Value::Follow;
  static constexpr EnumMember<Value> members[] = {
      {Value::Follow, "follow"}, {Value::Error, "error"}, {Value::Manual, "manual"}};
};

}  // namespace ztk::detail
