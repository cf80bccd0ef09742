#pragma once

#include <memory>

#include "Done/BaseObject.h"
#include "Done/ICookie.h"

namespace ztk::done {

// One cookie as a Done value. Properties "Name", "Value", "Domain", "Path" (texts), "Secure" and
// "HttpOnly" (booleans); expiry, same-site policy, partitioned flag and max-age show only in its
// text, which is the cookie's Set-Cookie text. Two are equal when their texts are.
class CookieObject : public BaseObject {
 public:
  // Throws std::invalid_argument for an empty reference.
  explicit CookieObject(std::shared_ptr<const ICookie> cookie);

  IObjectPtr getMember(const std::string& name) override;
  std::string toString() const override;
  // std::bad_cast unless other is a CookieObject.
  bool equals(const IObjectPtr& other) const override;

 private:
  const std::shared_ptr<const ICookie> cookie_;
};

}  // namespace ztk::done
