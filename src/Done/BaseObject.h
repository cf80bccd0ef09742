#pragma once

#include "Done/IObject.h"

namespace ztk::done {

// The defaults of every concrete value: no members, no operators (the null object, or false for
// the comparisons), not callable. The defaults never look at their operand. toString and equals
// stay for each class to define.
class BaseObject : public IObject {
 public:
  IObjectPtr getMember(const std::string& name) override;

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

  IObjectPtr opInvoke(const ArgumentList& arguments) override;
};

}  // namespace ztk::done
