// The Done engine's URL parser, which splits every page address a sign-in visits: it either
// throws its parse_error or gives components, and a parsed address reads the same again.
#include <string>

#include "Done/Url.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ztk::done::Url url{std::string(ztk::fuzz::text(data, size))};
  try {
    url.parse_url();
  } catch (const ztk::done::Url::parse_error&) {
    ztk::fuzz::require(!url.parsed());
    return 0;
  }
  ztk::fuzz::require(url.parsed());
  const std::string host = url.host();
  const std::string path = url.path();
  const auto query = url.query();
  url.parse_url();
  ztk::fuzz::require(url.host() == host && url.path() == path && url.query() == query);
  (void)url.scheme(), (void)url.user_info(), (void)url.port(), (void)url.fragment(), (void)url.ip_version();
  return 0;
}
