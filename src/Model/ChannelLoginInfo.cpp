#include "Model/ChannelLoginInfo.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<ChannelLoginInfo> ChannelLoginInfo::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto info = std::make_shared<ChannelLoginInfo>();
  const Json* credentials = record::find(d, "Credentials");
  info->fromDictionary(credentials && credentials->is_object() ? *credentials : Json(nullptr));

  const Json* broken = record::find(d, "IsBroken");
  const auto brokenNumber = broken ? record::integerValue(*broken) : std::nullopt;
  bool isBroken = true;
  if (brokenNumber) isBroken = broken->is_number_float() ? broken->get<double>() != 0.0 : *brokenNumber != 0;
  info->ValidationSuccessful = !isBroken;
  info->RequiresValidation = isBroken;
  info->HasUnknownCredentials = true;

  info->ID = record::text(d, "ID");
  info->IsValid = record::boolean(d, "IsValid");
  info->LoginPerformed = record::boolean(d, "LoginPerformed");
  info->LoginPerformedAt = record::date(d, "LoginPerformedAt");
  info->PreferredProfile = record::nested<ChannelProfile>(d, "PreferredProfile");
  info->Updated = record::date(d, "Updated");
  if (!info->Updated) info->Updated = NoDate;
  return info;
}

Json ChannelLoginInfo::toDictionary() const {
  return Json{{"ID", record::write(ID)},
              {"IsValid", IsValid},
              {"LoginPerformed", LoginPerformed},
              {"LoginPerformedAt", record::write(LoginPerformedAt)},
              {"Credentials", Credentials::toDictionary()},
              {"IsBroken", !ValidationSuccessful},
              {"PreferredProfile", record::write(PreferredProfile)},
              {"Updated", toJsonString(Updated.value_or(NoDate))}};
}

std::shared_ptr<ChannelLoginInfo> ChannelLoginInfo::copy() const {
  auto copied = std::make_shared<ChannelLoginInfo>(*this);
  if (PreferredProfile) copied->PreferredProfile = PreferredProfile->copy();
  return copied;
}

bool ChannelLoginInfo::isEqualToChannelLoginInfo(const std::shared_ptr<const ChannelLoginInfo>& other) const {
  if (!other || !ID || ID != other->ID) return false;
  if (!isEqualToCredentials(*other)) return false;
  if (LoginPerformed != other->LoginPerformed || LoginPerformedAt != other->LoginPerformedAt) return false;
  if (ValidationSuccessful != other->ValidationSuccessful || RequiresValidation != other->RequiresValidation ||
      HasUnknownCredentials != other->HasUnknownCredentials || IsValid != other->IsValid) {
    return false;
  }
  if (PreferredProfile != other->PreferredProfile &&
      !(PreferredProfile && PreferredProfile->isEqualToChannelProfile(other->PreferredProfile))) {
    return false;
  }
  return Updated == other->Updated;
}

std::shared_ptr<Credentials> ChannelLoginInfo::toCredentials(const std::shared_ptr<const ChannelLoginInfo>& info) {
  if (!info) return nullptr;
  auto credentials = std::make_shared<Credentials>();
  credentials->Username = info->Username;
  credentials->Password = info->Password;
  credentials->ProfileID = info->ProfileID;
  credentials->PIN = info->PIN;
  credentials->CachedState = info->CachedState;
  credentials->CachedStateVersion = info->CachedStateVersion;
  return credentials;
}

}  // namespace ztk::detail
