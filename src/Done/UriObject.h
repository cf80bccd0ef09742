#pragma once

#include <memory>

#include "Done/BaseObject.h"
#include "Done/IUri.h"

namespace ztk::done {

// The Done variable "Url": the address of the page that has just finished loading. Properties
// "AbsoluteUri", "AbsolutePath", "Host", "Authority", "Fragment", "PathAndQuery", "Port" (a text),
// "Query", "Scheme", "UserInfo" and "Segments" (a new StringArrayObject over a copy of the
// segments on every read). Its text is the absolute URI; two are equal when those texts are.
class UriObject : public BaseObject {
 public:
  // Throws std::invalid_argument for an empty reference.
  explicit UriObject(std::shared_ptr<const IUri> uri);

  IObjectPtr getMember(const std::string& name) override;
  std::string toString() const override;
  // std::bad_cast unless other is a UriObject.
  bool equals(const IObjectPtr& other) const override;

 private:
  const std::shared_ptr<const IUri> uri_;
};

}  // namespace ztk::done
