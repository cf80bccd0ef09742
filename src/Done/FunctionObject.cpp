#include "Done/FunctionObject.h"

namespace ztk::done {

std::string FunctionObject::toString() const { return "FunctionObject"; }

bool FunctionObject::equals(const IObjectPtr&) const { return false; }

IObjectPtr FunctionObject::opInvoke(const ArgumentList& arguments) {
  if (!function_) {
    throw std::bad_function_call();
  }
  return function_(arguments);
}

}  // namespace ztk::done
