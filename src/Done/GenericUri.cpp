#include "Done/GenericUri.h"

#include "Done/Url.h"

namespace ztk::done {

GenericUri::GenericUri(const std::string& uri) : absoluteUri_(uri) {
  Url url(uri);
  absolutePath_ = url.path();  // the first read parses, and throws for a rejected text
  host_ = url.host();
  port_ = url.port();
  authority_ = port_.empty() ? host_ : host_ + ":" + port_;
  if (!url.fragment().empty()) fragment_ = "#" + url.fragment();

  // The query as written: from the first "?" up to a "#" that follows it, else to the end.
  if (std::size_t question = uri.find('?'); question != std::string::npos) {
    std::size_t hash = uri.find('#');
    std::size_t end = hash != std::string::npos && hash > question ? hash : uri.size();
    query_ = uri.substr(question, end - question);
  }
  pathAndQuery_ = absolutePath_ + query_;
  scheme_ = url.scheme();
  userInfo_ = url.user_info();

  // Each "/" ends a segment that includes it; the text after the last "/" is the final segment.
  std::size_t start = 0;
  for (std::size_t slash; (slash = absolutePath_.find('/', start)) != std::string::npos; start = slash + 1) {
    segments_.push_back(absolutePath_.substr(start, slash + 1 - start));
  }
  segments_.push_back(absolutePath_.substr(start));
}

}  // namespace ztk::done
