#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// Where a legal consent stands at the account back-end.
class LegalConsentStatusEnum : public EnumClass<LegalConsentStatusEnum> {
 public:
  enum class Value : std::int64_t { Pending = 0, Granted = 1, Revoked = 2, Expired = 3, Superseded = 4 };
  static constexpr Value defaultMember = Value::Pending;
  static constexpr EnumMember<Value> members[] = {{Value::Pending, "Pending"},
                                                  {Value::Granted, "Granted"},
                                                  {Value::Revoked, "Revoked"},
                                                  {Value::Expired, "Expired"},
                                                  {Value::Superseded, "Superseded"}};
};

}  // namespace ztk::detail
