#pragma once

#include "Done/IObject.h"

namespace ztk::done {

// The members every non-null object answers when its own getMember does not know the name:
// "Equals" (one argument: the receiver's equals, false for the null object; std::out_of_range
// without an argument) and "ToString" (arguments ignored: a StringObject with the receiver's
// text). Each is a FunctionObject whose target is the receiver. Any other name gives the null
// object.
IObjectPtr builtinMember(const IObjectPtr& receiver, const std::string& name);

}  // namespace ztk::done
