#pragma once

#include <string>
#include <vector>

#include "Done/IUri.h"

namespace ztk::done {

// An address split once, at construction, by Url. Construction throws Url::parse_error for a
// text that Url rejects, so a GenericUri always holds a parsed address. Never changes afterwards.
class GenericUri : public IUri {
 public:
  explicit GenericUri(const std::string& uri);

  std::string toString() const override { return absoluteUri_; }
  const std::string& getAbsoluteUri() const override { return absoluteUri_; }
  const std::string& getAbsolutePath() const override { return absolutePath_; }
  const std::string& getHost() const override { return host_; }
  const std::string& getAuthority() const override { return authority_; }
  const std::string& getFragment() const override { return fragment_; }
  const std::string& getPathAndQuery() const override { return pathAndQuery_; }
  const std::string& getPort() const override { return port_; }
  const std::string& getQuery() const override { return query_; }
  const std::string& getScheme() const override { return scheme_; }
  const std::string& getUserInfo() const override { return userInfo_; }
  const std::vector<std::string>& getSegments() const override { return segments_; }

 private:
  std::string absoluteUri_;
  std::string absolutePath_;
  std::string host_;
  std::string authority_;
  std::string fragment_;
  std::string pathAndQuery_;
  std::string port_;
  std::string query_;
  std::string scheme_;
  std::string userInfo_;
  std::vector<std::string> segments_;
};

}  // namespace ztk::done
