#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// Whether a content item is a folder or a video.
class ContentTypeEnum : public EnumClass<ContentTypeEnum> {
 public:
  enum class Value : std::int64_t { Invalid = -1, Folder = 0, Video = 1 };
  static constexpr Value defaultMember = Value::Invalid;
  static constexpr EnumMember<Value> members[] = {
      {Value::Invalid, "Invalid"}, {Value::Folder, "Folder"}, {Value::Video, "Video"}};
};

}  // namespace ztk::detail
