#include "Model/LocalSettingsFlagsEnum.h"

namespace ztk::detail {

std::string LocalSettingsFlagsEnum::toString(std::int64_t flags) {
  std::string text;
  for (const auto& member : members) {
    const auto bit = static_cast<std::int64_t>(member.value);
    if (bit == 0 || (flags & bit) == 0) continue;
    if (!text.empty()) text += ' ';
    text += member.text;
  }
  return text.empty() ? toStringOption(0) : text;
}

std::int64_t LocalSettingsFlagsEnum::fromString(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::int64_t flags = 0;
  std::string_view rest = *text;
  while (true) {
    const auto space = rest.find(' ');
    flags |= fromStringOption(std::string(rest.substr(0, space)));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return flags;
}

std::int64_t LocalSettingsFlagsEnum::fromObject(const Json& value) {
  if (value.is_string()) return fromString(value.get<std::string>());
  return enumNumberFromJson(value).value_or(0);
}

}  // namespace ztk::detail
