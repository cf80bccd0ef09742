// The platform's URL parser, which reads every address the network layer is handed and every
// Location header: parsing refuses or gives a URL whose text parses again, and so does what a
// reference resolves to. The text is not always final after one round ("http:/%30" becomes
// "http://0/", which reads as "http://0.0.0.0/"), but it is after two. Input: a base URL, a
// line break, a reference.
#include "FuzzInput.h"
#include "Platform/Net/Url.h"

namespace {

void checkReparses(const ztk::platform::Url& url) {
  auto again = ztk::platform::Url::parse(url.absoluteString());
  ztk::fuzz::require(again.has_value());
  auto final = ztk::platform::Url::parse(again->absoluteString());
  ztk::fuzz::require(final && *final == *again && final->host() == again->host() && final->path() == again->path());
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
