#include "Services/Rest/RestException.h"

#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

namespace {

std::optional<std::string> textOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}

}  // namespace

RestException RestException::createFromContent(const std::string& mimeType, const std::string& contentBody) {
  if (mimeType == "application/json" && !contentBody.empty()) {
    Json body = Json::parse(contentBody, nullptr, false);
    if (body.is_object()) return RestException{textOf(body, "Title"), textOf(body, "Message")};
  }
  return RestException{std::nullopt, contentBody};
}

}  // namespace ztk::detail
