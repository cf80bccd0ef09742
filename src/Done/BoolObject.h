#pragma once

#include "Done/BaseObject.h"

namespace ztk::done {

// A boolean value: "True" or "False" as text; |, ^ and & with another BoolObject.
class BoolObject : public BaseObject {
 public:
  explicit BoolObject(bool value) : value_(value) {}

  bool value() const { return value_; }

  std::string toString() const override;
  bool equals(const IObjectPtr& other) const override;

  IObjectPtr opOr(const IObjectPtr& other) const override;
  IObjectPtr opXor(const IObjectPtr& other) const override;
  IObjectPtr opAnd(const IObjectPtr& other) const override;

 private:
  const bool value_;
};

}  // namespace ztk::done
