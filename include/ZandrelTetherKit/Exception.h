#pragma once

#include <exception>
#include <string>

#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The base of the exceptions the SDK raises: a name that tells the kind, a reason for
// people, and user info. what() gives the reason.
class ZTK_EXPORT Exception : public std::exception {
 public:
  Exception(std::string name, std::string reason, UserInfo userInfo = {})
      : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const UserInfo& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  UserInfo userInfo_;
};

}  // namespace ztk
