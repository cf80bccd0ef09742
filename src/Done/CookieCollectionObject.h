#pragma once

#include <memory>
#include <vector>

#include "Done/BaseObject.h"
#include "Done/ICookie.h"

namespace ztk::done {

// The Done variable "Cookies": the sign-in web view's cookies in the order the host received
// them. Property "Count"; the indexer "get_Item" takes a position or a cookie name (matched
// ignoring the case of ASCII letters, first match wins) and gives a new CookieObject, or the null
// object for an unknown name, the null object or an argument of another class. Equal only to a
// CookieCollectionObject over the very same list.
class CookieCollectionObject : public BaseObject {
 public:
  using Cookies = std::vector<std::shared_ptr<const ICookie>>;

  // Throws std::invalid_argument for an empty reference.
  explicit CookieCollectionObject(std::shared_ptr<const Cookies> cookies);

  IObjectPtr getMember(const std::string& name) override;
  // "CookieCollection[<count>]" and a line " [<position> : "<name>"] = "<cookie text>"" per
  // cookie, each ending in a line feed.
  std::string toString() const override;
  // std::bad_cast unless other is a CookieCollectionObject.
  bool equals(const IObjectPtr& other) const override;

  // std::out_of_range without an argument or for a position outside the list.
  IObjectPtr get_Item(const ArgumentList& arguments) const;

 private:
  const std::shared_ptr<const Cookies> cookies_;
};

}  // namespace ztk::done
