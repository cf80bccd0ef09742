#include "Done/BaseObject.h"

namespace ztk::done {

IObjectPtr BaseObject::getMember(const std::string&) { return nullptr; }

IObjectPtr BaseObject::opOr(const IObjectPtr&) const { return nullptr; }
IObjectPtr BaseObject::opXor(const IObjectPtr&) const { return nullptr; }
IObjectPtr BaseObject::opAnd(const IObjectPtr&) const { return nullptr; }

bool BaseObject::opLT(const IObjectPtr&) const { return false; }
bool BaseObject::opGT(const IObjectPtr&) const { return false; }
bool BaseObject::opLE(const IObjectPtr&) const { return false; }
bool BaseObject::opGE(const IObjectPtr&) const { return false; }

IObjectPtr BaseObject::opAdd(const IObjectPtr&) const { return nullptr; }
IObjectPtr BaseObject::opSub(const IObjectPtr&) const { return nullptr; }
IObjectPtr BaseObject::opMul(const IObjectPtr&) const { return nullptr; }
IObjectPtr BaseObject::opDiv(const IObjectPtr&) const { return nullptr; }
IObjectPtr BaseObject::opMod(const IObjectPtr&) const { return nullptr; }

IObjectPtr BaseObject::opInvoke(const ArgumentList&) { return nullptr; }

}  // namespace ztk::done
