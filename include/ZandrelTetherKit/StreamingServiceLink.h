#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The user's link to a streaming service: the account's user name and the chosen profile.
// A service the user has linked has one (StreamingService::link()), also while the link is
// broken.
class ZTK_EXPORT StreamingServiceLink {
 public:
  StreamingServiceLink();
  ~StreamingServiceLink();
  StreamingServiceLink(const StreamingServiceLink& other);
  StreamingServiceLink& operator=(const StreamingServiceLink& other);

  const std::optional<std::string>& username() const;
  void setUsername(std::optional<std::string> username);
  const std::optional<std::string>& profileName() const;
  void setProfileName(std::optional<std::string> name);
  const std::optional<std::string>& profileImageUrl() const;
  void setProfileImageUrl(std::optional<std::string> url);
  bool isProfilePINProtected() const;
  void setIsProfilePINProtected(bool isProtected);
  // The link exists but its sign-in has to be done again (Connect::linkService signs in
  // anew).
  bool isBroken() const;
  void setIsBroken(bool isBroken);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
