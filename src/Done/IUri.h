#pragma once

#include <string>
#include <vector>

namespace ztk::done {

// A read-only view of one page address, as the Done engine's "Url" variable shows it.
class IUri {
 public:
  virtual ~IUri() = default;
  virtual std::string toString() const = 0;
  virtual const std::string& getAbsoluteUri() const = 0;
  virtual const std::string& getAbsolutePath() const = 0;
  virtual const std::string& getHost() const = 0;
  virtual const std::string& getAuthority() const = 0;
  virtual const std::string& getFragment() const = 0;
  virtual const std::string& getPathAndQuery() const = 0;
  virtual const std::string& getPort() const = 0;
  virtual const std::string& getQuery() const = 0;
  virtual const std::string& getScheme() const = 0;
  virtual const std::string& getUserInfo() const = 0;
  virtual const std::vector<std::string>& getSegments() const = 0;
};

}  // namespace ztk::done
