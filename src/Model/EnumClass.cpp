#include "Model/EnumClass.h"

namespace ztk::detail {

namespace {

// The low 32 bits of an integer, read as a signed 32-bit value (two's complement).
std::int64_t low32(std::uint64_t bits) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }

}  // namespace

std::optional<std::int64_t> enumNumberFromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return low32(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return low32(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (!std::isfinite(number)) return std::nullopt;
      // Reduce modulo 2^32 before converting, so that no magnitude overflows the conversion.
      const double wrapped = std::fmod(std::trunc(number), 4294967296.0);
      return low32(static_cast<std::uint64_t>(static_cast<std::int64_t>(wrapped)));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace ztk::detail
