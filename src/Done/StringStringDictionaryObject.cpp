#include "Done/StringStringDictionaryObject.h"

#include <stdexcept>

#include "Done/BoolObject.h"
#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/StringObject.h"

namespace ztk::done {

StringStringDictionaryObject::StringStringDictionaryObject(std::shared_ptr<const Entries> entries)
    : entries_(std::move(entries)) {
  if (!entries_) throw std::invalid_argument("StringStringDictionaryObject needs a map");
}

IObjectPtr StringStringDictionaryObject::getMember(const std::string& name) {
  if (name == "Count") return std::make_shared<IntObject>(static_cast<std::int32_t>(entries_->size()));
  using Method = IObjectPtr (StringStringDictionaryObject::*)(const ArgumentList&) const;
  Method method = name == "ContainsKey" ? &StringStringDictionaryObject::containsKey
                  : name == "get_Item"  ? &StringStringDictionaryObject::get_Item
                                        : nullptr;
  if (method == nullptr) return nullptr;
  // The function value holds this object as its target, so the raw pointer stays valid.
  const StringStringDictionaryObject* self = this;
  return std::make_shared<FunctionObject>(
      shared_from_this(), [self, method](const ArgumentList& arguments) { return (self->*method)(arguments); });
}

std::string StringStringDictionaryObject::toString() const {
  std::string text = "Dictionary<string, string>(" + std::to_string(entries_->size()) + ")";
  for (const auto& [key, value] : *entries_) text += " [\"" + key + "\"] = \"" + value + "\"\n";
  return text;
}

bool StringStringDictionaryObject::equals(const IObjectPtr& other) const {
  return entries_ == objectAs<StringStringDictionaryObject>(other).entries_;
}

IObjectPtr StringStringDictionaryObject::containsKey(const ArgumentList& arguments) const {
  return std::make_shared<BoolObject>(entries_->contains(argumentAs<StringObject>(arguments, 0).value()));
}

IObjectPtr StringStringDictionaryObject::get_Item(const ArgumentList& arguments) const {
  const std::string& key = argumentAs<StringObject>(arguments, 0).value();
  auto entry = entries_->find(key);
  if (entry == entries_->end()) throw std::out_of_range("no form field \"" + key + "\"");
  return std::make_shared<StringObject>(entry->second);
}

}  // namespace ztk::done
