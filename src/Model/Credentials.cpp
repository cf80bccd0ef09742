#include "Model/Credentials.h"

#include "Model/RecordFields.h"

namespace ztk::detail {

void Credentials::fromDictionary(const Json& d) {
  Username = record::text(d, "Username");
  Password = record::text(d, "Password");
  ProfileID = record::text(d, "ProfileID");
  PIN = record::text(d, "PIN");
  CachedState = record::text(d, "CachedState");
  CachedStateVersion = record::int32(d, "CachedStateVersion");
}

std::shared_ptr<Credentials> Credentials::loadFromDictionary(const Json& dictionary) {
  if (!dictionary.is_object()) return nullptr;
  auto credentials = std::make_shared<Credentials>();
  credentials->fromDictionary(dictionary);
  return credentials;
}

Json Credentials::toDictionary() const {
  return Json{{"Username", record::write(Username)},       {"Password", record::write(Password)},
              {"ProfileID", record::write(ProfileID)},     {"PIN", record::write(PIN)},
              {"CachedState", record::write(CachedState)}, {"CachedStateVersion", CachedStateVersion}};
}

bool Credentials::isEqualToCredentials(const std::shared_ptr<const Credentials>& other) const {
  return other && isEqualToCredentials(*other);
}

bool Credentials::isEqualToCredentials(const Credentials& other) const {
  return Username == other.Username && Password == other.Password && ProfileID == other.ProfileID && PIN == other.PIN &&
         CachedState == other.CachedState && CachedStateVersion == other.CachedStateVersion;
}

}  // namespace ztk::detail
