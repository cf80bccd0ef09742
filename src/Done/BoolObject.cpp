#include "Done/BoolObject.h"

namespace ztk::done {

// The operand is read first: its class is checked whatever the receiver's value.

std::string BoolObject::toString() const { return value_ ? "True" : "False"; }

bool BoolObject::equals(const IObjectPtr& other) const { return value_ == objectAs<BoolObject>(other).value_; }

IObjectPtr BoolObject::opOr(const IObjectPtr& other) const {
  return std::make_shared<BoolObject>(objectAs<BoolObject>(other).value_ || value_);
}

IObjectPtr BoolObject::opXor(const IObjectPtr& other) const {
  return std::make_shared<BoolObject>(value_ != objectAs<BoolObject>(other).value_);
}

IObjectPtr BoolObject::opAnd(const IObjectPtr& other) const {
  return std::make_shared<BoolObject>(objectAs<BoolObject>(other).value_ && value_);
}

}  // namespace ztk::done
