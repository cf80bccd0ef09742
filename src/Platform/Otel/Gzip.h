#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ztk::platform::otel {

// The gzip form of `data` (RFC 1952), or none when zlib fails.
std::optional<std::string> gzipCompress(std::string_view data);

}  // namespace ztk::platform::otel
