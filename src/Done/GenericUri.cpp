#include "Done/GenericUri.h"

#include <algorithm>

namespace ztk::done {

GenericUri::GenericUri(const std::string& uri) : url_(uri) {
  const std::string& path = url_.path();  // the first read parses, and throws for a rejected text
  const std::string& host = url_.host();
  const std::string& port = url_.port();
  authority_ = port.empty() ? host : host + ":" + port;
  if (const std::string& fragment = url_.fragment(); !fragment.empty()) {
    fragment_.reserve(fragment.size() + 1);
    fragment_ += '#';
    fragment_ += fragment;
  }

  // The query as written: from the first "?" up to a "#" that follows it, else to the end.
  if (std::size_t question = uri.find('?'); question != std::string::npos) {
    std::size_t hash = uri.find('#');
    std::size_t end = hash != std::string::npos && hash > question ? hash : uri.size();
    query_ = uri.substr(question, end - question);
  }
  pathAndQuery_.reserve(path.size() + query_.size());
  pathAndQuery_ += path;
  pathAndQuery_ += query_;
  url_.scheme();
  url_.user_info();

  // Each "/" ends a segment that includes it; the text after the last "/" is the final segment.
  segments_.reserve(1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')));
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    segments_.push_back(path.substr(start, slash + 1 - start));
  }
  segments_.push_back(path.substr(start));
}

}  // namespace ztk::done
