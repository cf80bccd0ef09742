#include "Done/UriObject.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Done/StringArrayObject.h"
#include "Done/StringObject.h"

namespace ztk::done {

namespace {

using Getter = const std::string& (IUri::*)() const;

const std::unordered_map<std::string_view, Getter>& textProperties() {
  static const std::unordered_map<std::string_view, Getter> table = {
      {"AbsoluteUri", &IUri::getAbsoluteUri},
      {"AbsolutePath", &IUri::getAbsolutePath},
      {"Host", &IUri::getHost},
      {"Authority", &IUri::getAuthority},
      {"Fragment", &IUri::getFragment},
      {"PathAndQuery", &IUri::getPathAndQuery},
      {"Port", &IUri::getPort},
      {"Query", &IUri::getQuery},
      {"Scheme", &IUri::getScheme},
      {"UserInfo", &IUri::getUserInfo},
  };
  return table;
}

}  // namespace

UriObject::UriObject(std::shared_ptr<const IUri> uri) : uri_(std::move(uri)) {
  if (!uri_) throw std::invalid_argument("UriObject needs an address");
}

IObjectPtr UriObject::getMember(const std::string& name) {
  if (auto property = textProperties().find(name); property != textProperties().end()) {
    return std::make_shared<StringObject>((*uri_.*property->second)());
  }
  if (name == "Segments") {
    return std::make_shared<StringArrayObject>(std::make_shared<const std::vector<std::string>>(uri_->getSegments()));
  }
  return nullptr;
}

std::string UriObject::toString() const { return uri_->getAbsoluteUri(); }

bool UriObject::equals(const IObjectPtr& other) const {
  return uri_->getAbsoluteUri() == objectAs<UriObject>(other).uri_->getAbsoluteUri();
}

}  // namespace ztk::done
