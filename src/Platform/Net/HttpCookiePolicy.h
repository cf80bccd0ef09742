#pragma once

namespace ztk::platform {

// The same-site policy a platform cookie can carry. A cookie without a policy holds none
// (an empty std::optional), which is also how an unrecognised policy is represented.
enum class HttpCookieSameSitePolicy { Lax, Strict };

}  // namespace ztk::platform
