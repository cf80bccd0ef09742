#include "Done/StringArrayObject.h"

#include <stdexcept>

#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/StringObject.h"

namespace ztk::done {

StringArrayObject::StringArrayObject(std::shared_ptr<const Items> items) : items_(std::move(items)) {
  if (!items_) throw std::invalid_argument("StringArrayObject needs a list");
}

IObjectPtr StringArrayObject::getMember(const std::string& name) {
  if (name == "Length") return std::make_shared<IntObject>(static_cast<std::int32_t>(items_->size()));
  if (name == "get_Item") {
    // The function value holds this object as its target, so the raw pointer stays valid.
    const StringArrayObject* self = this;
    return std::make_shared<FunctionObject>(
        shared_from_this(), [self](const ArgumentList& arguments) { return self->get_Item(arguments); });
  }
  return nullptr;
}

std::string StringArrayObject::toString() const {
  std::string text = "string[" + std::to_string(items_->size()) + "]\n";
  for (std::size_t i = 0; i < items_->size(); ++i) {
    text += " [" + std::to_string(i) + "] = \"" + (*items_)[i] + "\"\n";
  }
  return text;
}

bool StringArrayObject::equals(const IObjectPtr& other) const {
  return items_ == objectAs<StringArrayObject>(other).items_;
}

IObjectPtr StringArrayObject::get_Item(const ArgumentList& arguments) const {
  const std::int32_t position = argumentAs<IntObject>(arguments, 0).value();
  if (position < 0 || static_cast<std::size_t>(position) >= items_->size()) {
    throw std::out_of_range("position " + std::to_string(position) + " outside the list");
  }
  return std::make_shared<StringObject>((*items_)[static_cast<std::size_t>(position)]);
}

}  // namespace ztk::done
