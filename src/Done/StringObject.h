#pragma once

#include "Done/BaseObject.h"

namespace ztk::done {

// A text value: a byte string, no encoding assumed (page data arrives as UTF-8), so lengths and
// positions count bytes. `+` appends the other value's text. Members: the property "Length" and
// the functions "IndexOf", "Contains", "StartsWith", "EndsWith", "Substring", "ToLowerInvariant",
// "ToUpperInvariant" and "get_Item" (the indexer). Each function member is a FunctionObject whose
// target is this string and which calls the method below of the same role.
class StringObject : public BaseObject {
 public:
  explicit StringObject(std::string value) : value_(std::move(value)) {}

  const std::string& value() const { return value_; }

  IObjectPtr getMember(const std::string& name) override;
  std::string toString() const override;
  bool equals(const IObjectPtr& other) const override;
  IObjectPtr opAdd(const IObjectPtr& other) const override;

  // The member functions. Each reads only the arguments it needs: a missing one is a
  // std::out_of_range, one of the wrong class (or the null object) a std::bad_cast; further
  // arguments are ignored.
  IObjectPtr indexOf(const ArgumentList& arguments) const;
  IObjectPtr contains(const ArgumentList& arguments) const;
  IObjectPtr startsWith(const ArgumentList& arguments) const;
  IObjectPtr endsWith(const ArgumentList& arguments) const;
  // Substring(start) or Substring(start, length): a start outside 0..Length is a
  // std::out_of_range; a negative length, or one past the end, takes the rest. Only exactly two
  // arguments limit the length.
  IObjectPtr substring(const ArgumentList& arguments) const;
  IObjectPtr toLowerInvariant(const ArgumentList& arguments) const;
  IObjectPtr toUpperInvariant(const ArgumentList& arguments) const;
  // The byte at a position as a signed 8-bit number; a position outside the text is a
  // std::out_of_range.
  IObjectPtr get_Item(const ArgumentList& arguments) const;

 private:
  const std::string value_;
};

}  // namespace ztk::done
