#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Common/NSDateAdditions.h"
#include "Model/ChannelProfile.h"
#include "Model/Credentials.h"

namespace ztk::detail {

// The login of one channel as the account back-end keeps it. Its JSON nests the
// credential fields under "Credentials" and carries "IsBroken", the negation of
// ValidationSuccessful; a record without a number under "IsBroken" reads as broken.
// RequiresValidation and HasUnknownCredentials are not written; every login info read
// from JSON has unknown credentials.
class ChannelLoginInfo : public Credentials {
 public:
  std::optional<std::string> ID;
  bool LoginPerformed = false;
  std::optional<Date> LoginPerformedAt;
  bool ValidationSuccessful = false;
  bool RequiresValidation = true;
  bool HasUnknownCredentials = false;
  bool IsValid = false;
  std::shared_ptr<ChannelProfile> PreferredProfile;
  std::optional<Date> Updated = NoDate;

  static std::shared_ptr<ChannelLoginInfo> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;

  // Every field's value; PreferredProfile is copied, the texts are values anyway.
  std::shared_ptr<ChannelLoginInfo> copy() const;
  // Field by field; a login info without an ID equals no login info, not even itself.
  bool isEqualToChannelLoginInfo(const std::shared_ptr<const ChannelLoginInfo>& other) const;

  // The six credential fields as new credentials; null for null.
  static std::shared_ptr<Credentials> toCredentials(const std::shared_ptr<const ChannelLoginInfo>& loginInfo);
};

}  // namespace ztk::detail
