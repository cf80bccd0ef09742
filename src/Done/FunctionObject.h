#pragma once

#include <functional>

#include "Done/BaseObject.h"

namespace ztk::done {

// A callable value, such as a member function taken from an object. It holds the object it
// belongs to (the target), so calling it later is safe however long ago the member was taken.
class FunctionObject : public BaseObject {
 public:
  using Function = std::function<IObjectPtr(const ArgumentList&)>;

  FunctionObject(IObjectPtr target, Function function) : target_(std::move(target)), function_(std::move(function)) {}

  const IObjectPtr& target() const { return target_; }

  // "FunctionObject"; a function value equals nothing, not even itself.
  std::string toString() const override;
  bool equals(const IObjectPtr& other) const override;

  // Calls the function with the arguments; std::bad_function_call when it holds none.
  IObjectPtr opInvoke(const ArgumentList& arguments) override;

 private:
  const IObjectPtr target_;
  const Function function_;
};

}  // namespace ztk::done
