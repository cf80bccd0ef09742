// The platform's URL parser, which reads every address the network layer is handed and every
// Location header: parsing refuses or gives a URL whose text parses again to the same URL,
// and so does what a reference resolves to. Input: a base URL, a line break, a reference.
#include "FuzzInput.h"
#include "Platform/Net/Url.h"

namespace {

void checkReparses(const ztk::platform::Url& url) {
  auto again = ztk::platform::Url::parse(url.absoluteString());
  ztk::fuzz::require(again && *again == url && again->host() == url.host() && again->path() == url.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [base, reference] = ztk::fuzz::firstLine(ztk::fuzz::text(data, size));
  for (auto text : {base, reference}) {
    if (auto url = ztk::platform::Url::parse(text)) checkReparses(*url);
  }
  if (auto url = ztk::platform::Url::parse(base)) {
    if (auto resolved = url->resolve(reference)) checkReparses(*resolved);
  }
  return 0;
}
