#include "Done/CookieObject.h"

#include <stdexcept>

#include "Done/BoolObject.h"
#include "Done/StringObject.h"

namespace ztk::done {

CookieObject::CookieObject(std::shared_ptr<const ICookie> cookie) : cookie_(std::move(cookie)) {
  if (!cookie_) throw std::invalid_argument("CookieObject needs a cookie");
}

IObjectPtr CookieObject::getMember(const std::string& name) {
  if (name == "Name") return std::make_shared<StringObject>(cookie_->getName());
  if (name == "Value") return std::make_shared<StringObject>(cookie_->getValue());
  if (name == "Domain") return std::make_shared<StringObject>(cookie_->getDomain());
  if (name == "Path") return std::make_shared<StringObject>(cookie_->getPath());
  if (name == "Secure") return std::make_shared<BoolObject>(cookie_->isSecure());
  if (name == "HttpOnly") return std::make_shared<BoolObject>(cookie_->isHttpOnly());
  return nullptr;
}

std::string CookieObject::toString() const { return cookie_->toString(); }

bool CookieObject::equals(const IObjectPtr& other) const {
  return cookie_->toString() == objectAs<CookieObject>(other).cookie_->toString();
}

}  // namespace ztk::done
