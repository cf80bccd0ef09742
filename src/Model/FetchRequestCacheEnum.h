#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The cache mode of a page script's fetch request; read from texts only.
class FetchRequestCacheEnum : public EnumClass<FetchRequestCacheEnum, EnumReading::TextOnly> {
 public:
  enum class Value : std::int64_t {
    Default = 0,
    NoStore = 1,
    Reload = 2,
    NoCache = 3,
    ForceCache = 4,
    OnlyIfCached = 5
  };
  static constexpr Value defaultMember = Value::Default;
  static constexpr EnumMember<Value> members[] = {
      {Value::Default, "default"},  {Value::NoStore, "no-store"},       {Value::Reload, "reload"},
      {Value::NoCache, "no-cache"}, {Value::ForceCache, "force-cache"}, {Value::OnlyIfCached, "only-if-cached"}};
};

}  // namespace ztk::detail
