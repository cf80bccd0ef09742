#pragma once

#include <string>

namespace ztk::platform {

// The phrase of an HTTP status code, for showing or handing to a page script: the standard
// reason phrase of the code ("OK", "Not Found"), or for a code without one the phrase of its
// class ("Redirection", "Server Error"; "Unknown Status" outside 100-599). English only.
std::string localizedStringForStatusCode(long statusCode);

}  // namespace ztk::platform
