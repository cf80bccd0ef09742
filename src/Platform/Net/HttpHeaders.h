#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ztk::platform {

// Orders header names without regard to ASCII letter case, so that "content-type" finds
// "Content-Type".
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header fields by name, names compared without regard to case. A response that repeats a
// field holds its values joined with ", " in arrival order.
using HttpHeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

// True when `a` and `b` are equal ignoring ASCII letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string toLowerAscii(std::string_view text);

// Header names are tokens; values hold no CR, LF or NUL. Both checks guard against a caller's
// text smuggling extra header lines into a request.
bool isValidHeaderName(std::string_view name);
bool isValidHeaderValue(std::string_view value);

}  // namespace ztk::platform
