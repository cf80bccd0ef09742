#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztk::platform::otel {

// One entry of a baggage: a key, a value and optional metadata (the W3C baggage properties
// that follow the value, such as "ttl=60;internal").
struct BaggageEntry {
  std::string key;
  std::string value;
  std::optional<std::string> metadata;
  bool operator==(const BaggageEntry&) const = default;
};

namespace baggage {

// A key is an HTTP token (what a W3C baggage key is).
bool isValidKey(std::string_view key);
// A value is the text with white space and line breaks trimmed at both ends, when that holds
// at most 255 user-perceived characters and is well-formed UTF-8; none otherwise.
std::optional<std::string> value(std::string_view text);
// Metadata is what the W3C baggage header carries after a member's value: one or more
// properties separated by ";" (with optional spaces and tabs around it), each a key alone or
// `key OWS "=" OWS value`, the key a token and the value baggage octets (printable ASCII but
// space, '"', ',', ';' and '\'), with no white space before or after the whole. What
// W3CBaggagePropagator writes of such metadata it reads back unchanged.
bool isValidMetadata(std::string_view metadata);
// A baggage octet, of which values are written (others percent-encoded).
bool isBaggageOctet(unsigned char c);
// An HTTP token: what a baggage key and a property's key are.
bool isToken(std::string_view text);

}  // namespace baggage

// Name-value pairs that travel with a request across processes. Immutable; entries are kept
// in the order they were first put, a key at most once.
class Baggage {
 public:
  Baggage() = default;
  explicit Baggage(std::vector<BaggageEntry> entries) : entries_(std::move(entries)) {}

  const std::vector<BaggageEntry>& entries() const { return entries_; }
  const BaggageEntry* entry(std::string_view key) const;
  bool empty() const { return entries_.empty(); }
  bool operator==(const Baggage&) const = default;

 private:
  std::vector<BaggageEntry> entries_;
};

// Builds a baggage, starting from a parent's entries, from none, or, when neither was set,
// from the baggage that is current when build() runs. Used by one thread.
class BaggageBuilder {
 public:
  using CurrentBaggage = std::function<std::shared_ptr<const Baggage>()>;
  explicit BaggageBuilder(CurrentBaggage current = nullptr) : current_(std::move(current)) {}

  // A null parent: as if none had been set.
  BaggageBuilder& setParent(std::shared_ptr<const Baggage> parent);
  // Starts from no entries, whatever the parent.
  BaggageBuilder& setNoParent();
  // Sets the entry of a valid key (an invalid key is ignored); a key already there takes the
  // new value and metadata.
  BaggageBuilder& put(const std::string& key, const std::string& value, std::optional<std::string> metadata);
  BaggageBuilder& remove(const std::string& key);
  std::shared_ptr<const Baggage> build() const;

 private:
  CurrentBaggage current_;
  std::shared_ptr<const Baggage> parent_;
  bool noParent_ = false;
  // The changes in the order they were made: a put, or a removal (no value).
  struct Change {
    std::string key;
    std::optional<BaggageEntry> entry;
  };
  std::vector<Change> changes_;
};

// Hands out baggage builders whose implicit parent is the current baggage it is given.
class BaggageManager {
 public:
  explicit BaggageManager(BaggageBuilder::CurrentBaggage current = nullptr) : current_(std::move(current)) {}
  BaggageBuilder baggageBuilder() const { return BaggageBuilder(current_); }

 private:
  BaggageBuilder::CurrentBaggage current_;
};

}  // namespace ztk::platform::otel
