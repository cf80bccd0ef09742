// A W3C baggage header as a peer sends it (the whole input), and entry metadata as a caller
// sets it (the first line). A header keeps every member that holds to the format, with keys
// that are tokens, values that are UTF-8 and metadata that holds to the property grammar, and
// what is written of it reads back the same; metadata that the check accepts survives the
// way out and in, and metadata it refuses is never written.
#include <string>

#include "FuzzInput.h"
#include "Platform/Otel/Baggage.h"
#include "Platform/Otel/Propagation.h"
#include "Platform/Otel/Utf8.h"

using namespace ztk::platform::otel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = ztk::fuzz::text(data, size);
  if (auto baggage = W3CBaggagePropagator::parse(input)) {
    ztk::fuzz::require(!baggage->empty() && baggage->entries().size() <= W3CBaggagePropagator::MaxMembers);
    for (const auto& entry : baggage->entries()) {
      ztk::fuzz::require(baggage::isValidKey(entry.key) && utf8::isValid(entry.value));
      ztk::fuzz::require(!entry.metadata || baggage::isValidMetadata(*entry.metadata));
    }
    const std::string written = W3CBaggagePropagator::format(*baggage);
    ztk::fuzz::require(written.size() <= W3CBaggagePropagator::MaxBytes);
    // Encoding may make a value up to three times longer; when even that fits, every member
    // is written and read back the same.
    std::size_t longest = 0;
    for (const auto& entry : baggage->entries()) {
      longest += entry.key.size() + 3 * entry.value.size() + entry.metadata.value_or("").size() + 3;
    }
    if (longest <= W3CBaggagePropagator::MaxBytes) {
      auto again = W3CBaggagePropagator::parse(written);
      ztk::fuzz::require(again && *again == *baggage);
    }
  }

  const auto [metadata, rest] = ztk::fuzz::firstLine(input);
  (void)rest;
  const Baggage sent({{"before", "1", std::nullopt}, {"k", "v", std::string(metadata)}, {"after", "2", std::nullopt}});
  auto received = W3CBaggagePropagator::parse(W3CBaggagePropagator::format(sent));
  ztk::fuzz::require(received && received->entries().size() == 3);
  const auto& kept = received->entries()[1].metadata;
  if (baggage::isValidMetadata(metadata)) {
    ztk::fuzz::require(kept && *kept == metadata);
  } else {
    ztk::fuzz::require(!kept);
  }
  return 0;
}
