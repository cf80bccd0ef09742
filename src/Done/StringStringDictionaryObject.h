#pragma once

#include <map>
#include <memory>
#include <string>

#include "Done/BaseObject.h"

namespace ztk::done {

// The Done variable "Fields": the form fields the sign-in screen has collected. It reads the
// host's live map, so every evaluation sees the entries at that moment; the host changes the map
// only between evaluations. Property "Count"; functions "ContainsKey" and "get_Item" (the
// indexer) take a key (StringObject), matched exactly. Equal only to a
// StringStringDictionaryObject over the very same map.
class StringStringDictionaryObject : public BaseObject {
 public:
  using Entries = std::map<std::string, std::string>;

  // Throws std::invalid_argument for an empty reference.
  explicit StringStringDictionaryObject(std::shared_ptr<const Entries> entries);

  IObjectPtr getMember(const std::string& name) override;
  // "Dictionary<string, string>(<count>)" without a line feed, then a line
  // " ["<key>"] = "<value>"" per entry in key order, each ending in a line feed.
  std::string toString() const override;
  // std::bad_cast unless other is a StringStringDictionaryObject.
  bool equals(const IObjectPtr& other) const override;

  // Both: std::out_of_range without an argument, std::bad_cast for a key that is not a
  // StringObject; get_Item also std::out_of_range for a key the map does not hold.
  IObjectPtr containsKey(const ArgumentList& arguments) const;
  IObjectPtr get_Item(const ArgumentList& arguments) const;

 private:
  const std::shared_ptr<const Entries> entries_;
};

}  // namespace ztk::done
