#include "Done/StringObject.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "Done/BoolObject.h"
#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/InvariantLocale.h"

namespace ztk::done {
namespace {

using Method = IObjectPtr (StringObject::*)(const ArgumentList&) const;

const std::unordered_map<std::string_view, Method>& methods() {
  static const std::unordered_map<std::string_view, Method> table = {
      {"IndexOf", &StringObject::indexOf},
      {"Contains", &StringObject::contains},
      {"StartsWith", &StringObject::startsWith},
      {"EndsWith", &StringObject::endsWith},
      {"Substring", &StringObject::substring},
      {"ToLowerInvariant", &StringObject::toLowerInvariant},
      {"ToUpperInvariant", &StringObject::toUpperInvariant},
      {"get_Item", &StringObject::get_Item},
  };
  return table;
}

const std::ctype<char>& invariantCharacters() {
  static const auto& facet = std::use_facet<std::ctype<char>>(InvariantLocale);
  return facet;
}

const std::string& textArgument(const ArgumentList& arguments) {
  return argumentAs<StringObject>(arguments, 0).value();
}

IObjectPtr makeBool(bool value) { return std::make_shared<BoolObject>(value); }
IObjectPtr makeInt(std::int32_t value) { return std::make_shared<IntObject>(value); }
IObjectPtr makeString(std::string value) { return std::make_shared<StringObject>(std::move(value)); }

}  // namespace

IObjectPtr StringObject::getMember(const std::string& name) {
  if (name == "Length") {
    return makeInt(static_cast<std::int32_t>(value_.size()));
  }
  const auto method = methods().find(name);
  if (method == methods().end()) {
    return nullptr;
  }
  // The function value owns this string through its target; the call goes through the raw
  // pointer, which lives as long as the target does. The method is held by its place in the
  // table (which lives as long as the process), so the two pointers fit in the function itself.
  const StringObject* self = this;
  const Method* call = &method->second;
  return std::make_shared<FunctionObject>(
      shared_from_this(), [self, call](const ArgumentList& arguments) { return (self->**call)(arguments); });
}

std::string StringObject::toString() const { return value_; }

bool StringObject::equals(const IObjectPtr& other) const { return value_ == objectAs<StringObject>(other).value_; }

IObjectPtr StringObject::opAdd(const IObjectPtr& other) const {
  if (!other) {
    throw std::bad_cast();
  }
  return makeString(value_ + other->toString());
}

IObjectPtr StringObject::indexOf(const ArgumentList& arguments) const {
  const auto position = value_.find(textArgument(arguments));
  return makeInt(position == std::string::npos ? -1 : static_cast<std::int32_t>(position));
}

IObjectPtr StringObject::contains(const ArgumentList& arguments) const {
  return makeBool(value_.find(textArgument(arguments)) != std::string::npos);
}

IObjectPtr StringObject::startsWith(const ArgumentList& arguments) const {
  return makeBool(value_.starts_with(textArgument(arguments)));
}

IObjectPtr StringObject::endsWith(const ArgumentList& arguments) const {
  return makeBool(value_.ends_with(textArgument(arguments)));
}

IObjectPtr StringObject::substring(const ArgumentList& arguments) const {
  const std::int32_t start = argumentAs<IntObject>(arguments, 0).value();
  if (start < 0 || static_cast<std::size_t>(start) > value_.size()) {
    throw std::out_of_range("Substring: start " + std::to_string(start) + " outside the text");
  }
  const std::size_t from = static_cast<std::size_t>(start);
  // Compared with what remains, so that start plus length never has to be computed.
  std::size_t count = value_.size() - from;
  if (arguments.size() == 2) {
    const std::int32_t length = argumentAs<IntObject>(arguments, 1).value();
    if (length >= 0 && static_cast<std::size_t>(length) < count) {
      count = static_cast<std::size_t>(length);
    }
  }
  return makeString(value_.substr(from, count));
}

IObjectPtr StringObject::toLowerInvariant(const ArgumentList&) const {
  std::string text = value_;
  invariantCharacters().tolower(text.data(), text.data() + text.size());
  return makeString(std::move(text));
}

IObjectPtr StringObject::toUpperInvariant(const ArgumentList&) const {
  std::string text = value_;
  invariantCharacters().toupper(text.data(), text.data() + text.size());
  return makeString(std::move(text));
}

IObjectPtr StringObject::get_Item(const ArgumentList& arguments) const {
  const std::int32_t position = argumentAs<IntObject>(arguments, 0).value();
  if (position < 0 || static_cast<std::size_t>(position) >= value_.size()) {
    throw std::out_of_range("get_Item: position " + std::to_string(position) + " outside the text");
  }
  const auto byte = static_cast<unsigned char>(value_[static_cast<std::size_t>(position)]);
  return makeInt(static_cast<std::int8_t>(byte));
}

}  // namespace ztk::done
