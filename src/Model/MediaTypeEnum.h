#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// Whether a content item is a movie or a series.
class MediaTypeEnum : public EnumClass<MediaTypeEnum> {
 public:
  enum class Value : std::int64_t { Invalid = -1, Movie = 0, Series = 1 };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {
      {Value::Invalid, "Invalid"}, {Value::Movie, "Movie"}, {Value::Series, "Series"}};
};

}  // namespace ztk::detail
