#include "Done/IntObject.h"

#include <limits>
#include <stdexcept>

namespace ztk::done {
namespace {

std::int32_t operand(const IObjectPtr& other) { return objectAs<IntObject>(other).value(); }

IObjectPtr make(std::int32_t value) { return std::make_shared<IntObject>(value); }

// Sums, differences and products are computed on unsigned 32-bit values, where overflow is
// defined, and converted back (modulo 2^32 since C++20).
std::int32_t wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

void checkDivisor(std::int32_t divisor) {
  if (divisor == 0) {
    throw std::runtime_error("division by zero");
  }
}

}  // namespace

std::string IntObject::toString() const { return std::to_string(value_); }

bool IntObject::equals(const IObjectPtr& other) const { return value_ == operand(other); }

IObjectPtr IntObject::opOr(const IObjectPtr& other) const { return make(value_ | operand(other)); }
IObjectPtr IntObject::opXor(const IObjectPtr& other) const { return make(value_ ^ operand(other)); }
IObjectPtr IntObject::opAnd(const IObjectPtr& other) const { return make(value_ & operand(other)); }

bool IntObject::opLT(const IObjectPtr& other) const { return value_ < operand(other); }
bool IntObject::opGT(const IObjectPtr& other) const { return value_ > operand(other); }
bool IntObject::opLE(const IObjectPtr& other) const { return value_ <= operand(other); }
bool IntObject::opGE(const IObjectPtr& other) const { return value_ >= operand(other); }

IObjectPtr IntObject::opAdd(const IObjectPtr& other) const { return make(wrap(bits(value_) + bits(operand(other)))); }
IObjectPtr IntObject::opSub(const IObjectPtr& other) const { return make(wrap(bits(value_) - bits(operand(other)))); }
IObjectPtr IntObject::opMul(const IObjectPtr& other) const { return make(wrap(bits(value_) * bits(operand(other)))); }

IObjectPtr IntObject::opDiv(const IObjectPtr& other) const {
  const std::int32_t divisor = operand(other);
  checkDivisor(divisor);
  // The one quotient that does not fit: the hardware traps on it.
  if (value_ == std::numeric_limits<std::int32_t>::min() && divisor == -1) {
    return make(value_);
  }
  return make(value_ / divisor);
}

IObjectPtr IntObject::opMod(const IObjectPtr& other) const {
  const std::int32_t divisor = operand(other);
  checkDivisor(divisor);
  if (divisor == -1) {
    return make(0);
  }
  return make(value_ % divisor);
}

}  // namespace ztk::done
