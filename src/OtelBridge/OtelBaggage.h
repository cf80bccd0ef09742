#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/Baggage.h"

namespace ztk::detail {

// The key of a baggage entry: an HTTP token.
class OtelEntryKey {
 public:
  // None unless the text is a valid key.
  static std::optional<OtelEntryKey> entryKey(const std::string& name);
  const std::string& name() const { return name_; }

 private:
  friend class OtelEntry;
  explicit OtelEntryKey(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// The value of a baggage entry: text without white space at its ends, at most 255
// user-perceived characters.
class OtelEntryValue {
 public:
  // The text trimmed of white space and line breaks; none when more than 255 characters stay.
  static std::optional<OtelEntryValue> entryValue(const std::string& text);
  const std::string& string() const { return value_; }

 private:
  friend class OtelEntry;
  explicit OtelEntryValue(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

// The metadata of a baggage entry: the properties that follow its value.
class OtelEntryMetadata {
 public:
  // None for none, and for text that is not valid metadata.
  static std::optional<OtelEntryMetadata> entryMetadata(const std::optional<std::string>& text);
  const std::string& metadat() const { return metadata_; }

 private:
  friend class OtelEntry;
  explicit OtelEntryMetadata(std::string metadata) : metadata_(std::move(metadata)) {}
  std::string metadata_;
};

// One entry of a baggage.
class OtelEntry {
 public:
  explicit OtelEntry(platform::otel::BaggageEntry entry) : entry_(std::move(entry)) {}
  OtelEntry(const OtelEntryKey& key, const OtelEntryValue& value, const std::optional<OtelEntryMetadata>& metadata);
  OtelEntryKey key() const;
  OtelEntryValue value() const { return OtelEntryValue(entry_.value); }
  std::optional<OtelEntryMetadata> metadata() const;
  const platform::otel::BaggageEntry& entry() const { return entry_; }

 private:
  platform::otel::BaggageEntry entry_;
};

class OtelBaggageBuilder;

// Name-value pairs that travel with a request across processes.
class OtelBaggage {
 public:
  explicit OtelBaggage(std::shared_ptr<const platform::otel::Baggage> baggage) : baggage_(std::move(baggage)) {}
  // A builder of the registry's baggage manager as it is now.
  static OtelBaggageBuilder baggageBuilder();
  std::vector<OtelEntry> getEntries() const;
  std::optional<OtelEntryValue> getEntryValueWithKey(const OtelEntryKey& key) const;
  const std::shared_ptr<const platform::otel::Baggage>& value() const { return baggage_; }

 private:
  std::shared_ptr<const platform::otel::Baggage> baggage_;
};

// Builds a baggage; setters change this builder and return it.
class OtelBaggageBuilder {
 public:
  explicit OtelBaggageBuilder(platform::otel::BaggageBuilder builder) : baggageBuilder_(std::move(builder)) {}
  // None: as if no parent had been set.
  OtelBaggageBuilder& setParent(const std::optional<OtelBaggage>& parent);
  OtelBaggageBuilder& setNoParent();
  OtelBaggageBuilder& put(const OtelEntryKey& key, const OtelEntryValue& value,
                          const std::optional<OtelEntryMetadata>& metadata);
  OtelBaggageBuilder& remove(const OtelEntryKey& key);
  OtelBaggage build() const { return OtelBaggage(baggageBuilder_.build()); }

 private:
  platform::otel::BaggageBuilder baggageBuilder_;
};

// Hands out baggage builders.
class OtelBaggageManager {
 public:
  explicit OtelBaggageManager(std::shared_ptr<const platform::otel::BaggageManager> manager)
      : baggageManager_(std::move(manager)) {}
  OtelBaggageBuilder baggageBuilder() const { return OtelBaggageBuilder(baggageManager_->baggageBuilder()); }

 private:
  std::shared_ptr<const platform::otel::BaggageManager> baggageManager_;
};

}  // namespace ztk::detail
