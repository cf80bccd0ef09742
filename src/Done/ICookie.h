#pragma once

#include <cstdint>
#include <string>

namespace ztk::done {

// A read-only view of one cookie of the sign-in web view, as the Done engine's "Cookies" shows it.
class ICookie {
 public:
  virtual ~ICookie() = default;
  virtual std::string toString() const = 0;
  virtual const std::string& getName() const = 0;
  virtual const std::string& getValue() const = 0;
  virtual const std::string& getDomain() const = 0;
  virtual const std::string& getPath() const = 0;
  virtual const std::string& getExpires() const = 0;
  virtual const std::string& getSameSite() const = 0;
  virtual bool isHttpOnly() const = 0;
  virtual bool isSecure() const = 0;
  virtual bool isPartitioned() const = 0;
  // Seconds; kMaxAgeNotSet when the cookie has none.
  virtual std::int32_t getMaxAge() const = 0;

  static constexpr std::int32_t kMaxAgeNotSet = INT32_MIN;
};

}  // namespace ztk::done
