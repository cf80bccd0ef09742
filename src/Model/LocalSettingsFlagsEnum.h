#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The set of script operations a channel's local-settings script implements. Single flags
// follow the shared pattern (toStringOption, fromStringOption); a set is written as the
// names of its flags joined by one space, "None" when no flag is set, and read by OR-ing
// the names, a name outside the table adding nothing.
class LocalSettingsFlagsEnum : public EnumClass<LocalSettingsFlagsEnum> {
 public:
  enum class Value : std::int64_t {
    None = 0,
    IsLoginDone = 1,
    ValidateLogin = 2,
    GetProfiles = 4,
    ValidateProfile = 8
  };
  static constexpr Value defaultMember = Value::None;
  static constexpr EnumMember<Value> members[] = {{Value::None, "None"},
                                                  {Value::IsLoginDone, "IsLoginDone"},
                                                  {Value::ValidateLogin, "ValidateLogin"},
                                                  {Value::GetProfiles, "GetProfiles"},
                                                  {Value::ValidateProfile, "ValidateProfile"}};

  // The text of exactly one member; "None" for a value that is not a member (3 included).
  static std::string toStringOption(std::int64_t value) { return EnumClass::toString(value); }
  // The value of one member by exact text; 0 for any other text.
  static std::int64_t fromStringOption(const std::optional<std::string>& text) { return EnumClass::fromString(text); }

  // The names of the set bits 1, 2, 4 and 8, in that order, joined by one space; "None"
  // when none of them is set. Other bits are ignored.
  static std::string toString(std::int64_t flags);
  // The OR of the flags named by the words between single spaces; 0 for none.
  static std::int64_t fromString(const std::optional<std::string>& text);
  // A text through fromString, a number as its 32-bit value (not masked), else 0.
  static std::int64_t fromObject(const Json& value);
};

}  // namespace ztk::detail
