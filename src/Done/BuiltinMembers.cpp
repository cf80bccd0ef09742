#include "Done/BuiltinMembers.h"

#include "Done/BoolObject.h"
#include "Done/FunctionObject.h"
#include "Done/StringObject.h"

namespace ztk::done {

IObjectPtr builtinMember(const IObjectPtr& receiver, const std::string& name) {
  if (!receiver) {
    return nullptr;
  }
  // The lambdas use the raw receiver; the function value keeps it alive as its target.
  IObject* self = receiver.get();
  if (name == "Equals") {
    return std::make_shared<FunctionObject>(receiver, [self](const ArgumentList& arguments) -> IObjectPtr {
      if (arguments.empty()) {
        throw std::out_of_range("Equals: missing argument 1");
      }
      const IObjectPtr& other = arguments.front();
      return std::make_shared<BoolObject>(other != nullptr && self->equals(other));
    });
  }
  if (name == "ToString") {
    return std::make_shared<FunctionObject>(receiver, [self](const ArgumentList&) -> IObjectPtr {
      return std::make_shared<StringObject>(self->toString());
    });
  }
  return nullptr;
}

}  // namespace ztk::done
