#include "Done/CookieCollectionObject.h"

#include <algorithm>
#include <locale>
#include <stdexcept>

#include "Done/CookieObject.h"
#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/InvariantLocale.h"
#include "Done/StringObject.h"

namespace ztk::done {

namespace {

// Same length and the same bytes once both are lowercased by the classic locale's character-type
// facet, which changes only the ASCII letters. The facet takes the char itself, so bytes of 128
// and above (negative chars) are looked up safely and left as they are.
bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  static const auto& facet = std::use_facet<std::ctype<char>>(InvariantLocale);
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return facet.tolower(x) == facet.tolower(y); });
}

}  // namespace

CookieCollectionObject::CookieCollectionObject(std::shared_ptr<const Cookies> cookies) : cookies_(std::move(cookies)) {
  if (!cookies_) throw std::invalid_argument("CookieCollectionObject needs a list");
}

IObjectPtr CookieCollectionObject::getMember(const std::string& name) {
  if (name == "Count") return std::make_shared<IntObject>(static_cast<std::int32_t>(cookies_->size()));
  if (name == "get_Item") {
    // The function value holds this object as its target, so the raw pointer stays valid.
    const CookieCollectionObject* self = this;
    return std::make_shared<FunctionObject>(
        shared_from_this(), [self](const ArgumentList& arguments) { return self->get_Item(arguments); });
  }
  return nullptr;
}

std::string CookieCollectionObject::toString() const {
  std::string text = "CookieCollection[" + std::to_string(cookies_->size()) + "]\n";
  for (std::size_t i = 0; i < cookies_->size(); ++i) {
    const ICookie& cookie = *(*cookies_)[i];
    text += " [" + std::to_string(i) + " : \"" + cookie.getName() + "\"] = \"" + cookie.toString() + "\"\n";
  }
  return text;
}

bool CookieCollectionObject::equals(const IObjectPtr& other) const {
  return cookies_ == objectAs<CookieCollectionObject>(other).cookies_;
}

IObjectPtr CookieCollectionObject::get_Item(const ArgumentList& arguments) const {
  if (arguments.empty()) throw std::out_of_range("missing argument 1");
  const IObjectPtr& key = arguments.front();
  if (auto* position = dynamic_cast<const IntObject*>(key.get())) {
    if (position->value() < 0 || static_cast<std::size_t>(position->value()) >= cookies_->size()) {
      throw std::out_of_range("position " + std::to_string(position->value()) + " outside the cookies");
    }
    return std::make_shared<CookieObject>((*cookies_)[static_cast<std::size_t>(position->value())]);
  }
  if (auto* name = dynamic_cast<const StringObject*>(key.get())) {
    for (const auto& cookie : *cookies_) {
      if (sameIgnoringAsciiCase(cookie->getName(), name->value())) return std::make_shared<CookieObject>(cookie);
    }
  }
  return nullptr;  // an unknown name, the null object or a key of another class
}

}  // namespace ztk::done
