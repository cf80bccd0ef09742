#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace ztk::done {

class IObject;

// A shared reference to a value. An empty reference is the null object: the value of the literal
// null, of an unknown member and of an operator that a class does not support.
using IObjectPtr = std::shared_ptr<IObject>;

// The arguments of a call or an index; entries may be the null object.
using ArgumentList = std::vector<IObjectPtr>;

// Every value a Done expression produces or inspects. Values are immutable, created through a
// shared owner (never as plain locals, so shared_from_this() always works) and handed around as
// IObjectPtr. Failures are standard exceptions: std::bad_cast for an operand of the wrong class or
// a null object where one is required, std::out_of_range for a missing argument or a position
// outside a text, std::runtime_error for division by zero, std::bad_function_call for a function
// value without a function.
class IObject : public std::enable_shared_from_this<IObject> {
 public:
  virtual ~IObject() = default;

  // The member of that name, or the null object; may make a new object on every call.
  virtual IObjectPtr getMember(const std::string& name) = 0;
  virtual std::string toString() const = 0;
  virtual bool equals(const IObjectPtr& other) const = 0;

  virtual IObjectPtr opOr(const IObjectPtr& other) const = 0;
  virtual IObjectPtr opXor(const IObjectPtr& other) const = 0;
  virtual IObjectPtr opAnd(const IObjectPtr& other) const = 0;

  virtual bool opLT(const IObjectPtr& other) const = 0;
  virtual bool opGT(const IObjectPtr& other) const = 0;
  virtual bool opLE(const IObjectPtr& other) const = 0;
  virtual bool opGE(const IObjectPtr& other) const = 0;

  virtual IObjectPtr opAdd(const IObjectPtr& other) const = 0;
  virtual IObjectPtr opSub(const IObjectPtr& other) const = 0;
  virtual IObjectPtr opMul(const IObjectPtr& other) const = 0;
  virtual IObjectPtr opDiv(const IObjectPtr& other) const = 0;
  virtual IObjectPtr opMod(const IObjectPtr& other) const = 0;

  virtual IObjectPtr opInvoke(const ArgumentList& arguments) = 0;
};

// The object behind `value` as a T; std::bad_cast for the null object or another class.
template <class T>
T& objectAs(const IObjectPtr& value) {
  auto* object = dynamic_cast<T*>(value.get());
  if (object == nullptr) {
    throw std::bad_cast();
  }
  return *object;
}

// Argument `index` (from 0) of a call as a T: std::out_of_range when the call has no such
// argument, std::bad_cast when it is the null object or of another class.
template <class T>
T& argumentAs(const ArgumentList& arguments, std::size_t index) {
  if (index >= arguments.size()) {
    throw std::out_of_range("missing argument " + std::to_string(index + 1));
  }
  return objectAs<T>(arguments[index]);
}

}  // namespace ztk::done
