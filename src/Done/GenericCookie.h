#pragma once

#include <cstdint>
#include <string>

#include "Done/ICookie.h"

namespace ztk::done {

// A cookie as the host hands it over: texts stored as given (the expiry and the same-site policy
// in whatever form the host writes them), never changed after construction.
class GenericCookie : public ICookie {
 public:
  GenericCookie(std::string name, std::string value, std::string domain, std::string path, std::string expires,
                std::string sameSite, bool httpOnly, bool secure, bool partitioned, std::int32_t maxAge);

  // The cookie in Set-Cookie form: name=value, then each attribute that is set.
  std::string toString() const override;
  const std::string& getName() const override { return name_; }
  const std::string& getValue() const override { return value_; }
  const std::string& getDomain() const override { return domain_; }
  const std::string& getPath() const override { return path_; }
  const std::string& getExpires() const override { return expires_; }
  const std::string& getSameSite() const override { return sameSite_; }
  bool isHttpOnly() const override { return httpOnly_; }
  bool isSecure() const override { return secure_; }
  bool isPartitioned() const override { return partitioned_; }
  std::int32_t getMaxAge() const override { return maxAge_; }

 private:
  std::string name_;
  std::string value_;
  std::string domain_;
  std::string path_;
  std::string expires_;
  std::string sameSite_;
  bool httpOnly_;
  bool secure_;
  bool partitioned_;
  std::int32_t maxAge_;
};

}  // namespace ztk::done
