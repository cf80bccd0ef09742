#include "Services/Settings/AuthAccount.h"

#include "Common/JsonConvert.h"

namespace ztk::detail {

std::shared_ptr<AuthAccount> AuthAccount::loadFromDictionary(const Json& value) {
  if (!value.is_object()) return nullptr;
  auto account = std::make_shared<AuthAccount>();
  auto username = value.find("Username");
  account->Username =
      username != value.end() && username->is_string() ? std::optional(username->get<std::string>()) : std::nullopt;
  auto properties = value.find("Properties");
  if (properties != value.end() && properties->is_object()) account->Properties = *properties;
  return account;
}

Json AuthAccount::toDictionary() const {
  return Json{{"Username", Username ? Json(*Username) : Json(nullptr)},
              {"Properties", Properties ? *Properties : Json(nullptr)}};
}

std::optional<std::string> AuthAccount::toJson() const { return JsonConvert::serializeToString(toDictionary()); }

}  // namespace ztk::detail
