#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Done/BaseObject.h"

namespace ztk::done {

// A read-only list of texts, such as the segments of "Url". Property "Length"; the indexer
// "get_Item" takes a position (IntObject) and gives the text there. Equal only to a
// StringArrayObject over the very same list.
class StringArrayObject : public BaseObject {
 public:
  using Items = std::vector<std::string>;

  // Throws std::invalid_argument for an empty reference.
  explicit StringArrayObject(std::shared_ptr<const Items> items);

  IObjectPtr getMember(const std::string& name) override;
  // "string[<count>]" and a line " [<position>] = "<item>"" per item, each ending in a line feed.
  std::string toString() const override;
  // std::bad_cast unless other is a StringArrayObject.
  bool equals(const IObjectPtr& other) const override;

  // std::out_of_range without an argument or for a position outside the list, std::bad_cast for
  // a position that is not an IntObject.
  IObjectPtr get_Item(const ArgumentList& arguments) const;

 private:
  const std::shared_ptr<const Items> items_;
};

}  // namespace ztk::done
