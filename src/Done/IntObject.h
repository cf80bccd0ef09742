#pragma once

#include <cstdint>

#include "Done/BaseObject.h"

namespace ztk::done {

// A signed 32-bit integer. Arithmetic wraps modulo 2^32; division truncates toward zero and the
// remainder has the sign of the dividend. INT32_MIN / -1 gives INT32_MIN and INT32_MIN % -1 gives
// 0 (the wrapped results) instead of trapping; a divisor of 0 is a std::runtime_error.
class IntObject : public BaseObject {
 public:
  explicit IntObject(std::int32_t value) : value_(value) {}

  std::int32_t value() const { return value_; }

  std::string toString() const override;
  bool equals(const IObjectPtr& other) const override;

  IObjectPtr opOr(const IObjectPtr& other) const override;
  IObjectPtr opXor(const IObjectPtr& other) const override;
  IObjectPtr opAnd(const IObjectPtr& other) const override;

  bool opLT(const IObjectPtr& other) const override;
  bool opGT(const IObjectPtr& other) const override;
  bool opLE(const IObjectPtr& other) const override;
  bool opGE(const IObjectPtr& other) const override;

  IObjectPtr opAdd(const IObjectPtr& other) const override;
  IObjectPtr opSub(const IObjectPtr& other) const override;
  IObjectPtr opMul(const IObjectPtr& other) const override;
  IObjectPtr opDiv(const IObjectPtr& other) const override;
  IObjectPtr opMod(const IObjectPtr& other) const override;

 private:
  const std::int32_t value_;
};

}  // namespace ztk::done
