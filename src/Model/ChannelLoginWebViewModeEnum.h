#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The web-view login mode of a channel's login metadata.
class ChannelLoginWebViewModeEnum : public EnumClass<ChannelLoginWebViewModeEnum> {
 public:
  enum class Value : std::int64_t { Invalid = -1, None = 0, Optional = 1, Required = 2 };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {
      {Value::Invalid, "Invalid"}, {Value::None, "None"}, {Value::Optional, "Optional"}, {Value::Required, "Required"}};
};

}  // namespace ztk::detail
