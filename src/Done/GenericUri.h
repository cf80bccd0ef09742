#pragma once

#include <string>
#include <vector>

#include "Done/IUri.h"
#include "Done/Url.h"

namespace ztk::done {

// An address split once, at construction, by Url. Construction throws Url::parse_error for a
// text that Url rejects, so a GenericUri always holds a parsed address. Never changes afterwards.
class GenericUri : public IUri {
 public:
  explicit GenericUri(const std::string& uri);

  std::string toString() const override { return url_.url(); }
  const std::string& getAbsoluteUri() const override { return url_.url(); }
  const std::string& getAbsolutePath() const override { return url_.path(); }
  const std::string& getHost() const override { return url_.host(); }
  const std::string& getAuthority() const override { return authority_; }
  const std::string& getFragment() const override { return fragment_; }
  const std::string& getPathAndQuery() const override { return pathAndQuery_; }
  const std::string& getPort() const override { return url_.port(); }
  const std::string& getQuery() const override { return query_; }
  const std::string& getScheme() const override { return url_.scheme(); }
  const std::string& getUserInfo() const override { return url_.user_info(); }
  const std::vector<std::string>& getSegments() const override { return segments_; }

 private:
  // Parsed, with every component this object shows built, by the constructor; its readers
  // then only hand out those texts, so calling them from the const getters changes nothing.
  mutable Url url_;
  std::string authority_;
  std::string fragment_;
  std::string pathAndQuery_;
  std::string query_;
  std::vector<std::string> segments_;
};

}  // namespace ztk::done
