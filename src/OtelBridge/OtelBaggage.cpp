#include "OtelBridge/OtelBaggage.h"

#include "Platform/Otel/Registry.h"

namespace ztk::detail {

std::optional<OtelEntryKey> OtelEntryKey::entryKey(const std::string& name) {
  if (!platform::otel::baggage::isValidKey(name)) return std::nullopt;
  return OtelEntryKey(name);
}

std::optional<OtelEntryValue> OtelEntryValue::entryValue(const std::string& text) {
  auto value = platform::otel::baggage::value(text);
  if (!value) return std::nullopt;
  return OtelEntryValue(std::move(*value));
}

std::optional<OtelEntryMetadata> OtelEntryMetadata::entryMetadata(const std::optional<std::string>& text) {
  if (!text || !platform::otel::baggage::isValidMetadata(*text)) return std::nullopt;
  return OtelEntryMetadata(*text);
}

OtelEntry::OtelEntry(const OtelEntryKey& key, const OtelEntryValue& value,
                     const std::optional<OtelEntryMetadata>& metadata)
    : entry_{key.name(), value.string(), metadata ? std::optional<std::string>(metadata->metadat()) : std::nullopt} {}

OtelEntryKey OtelEntry::key() const { return OtelEntryKey(entry_.key); }

std::optional<OtelEntryMetadata> OtelEntry::metadata() const {
  if (!entry_.metadata) return std::nullopt;
  return OtelEntryMetadata(*entry_.metadata);
}

OtelBaggageBuilder OtelBaggage::baggageBuilder() {
  return OtelBaggageBuilder(platform::otel::Registry::shared().baggageManager()->baggageBuilder());
}

std::vector<OtelEntry> OtelBaggage::getEntries() const {
  std::vector<OtelEntry> entries;
  if (!baggage_) return entries;
  for (const auto& entry : baggage_->entries()) entries.emplace_back(entry);
  return entries;
}

std::optional<OtelEntryValue> OtelBaggage::getEntryValueWithKey(const OtelEntryKey& key) const {
  const auto* entry = baggage_ ? baggage_->entry(key.name()) : nullptr;
  if (!entry) return std::nullopt;
  return OtelEntry(*entry).value();
}

OtelBaggageBuilder& OtelBaggageBuilder::setParent(const std::optional<OtelBaggage>& parent) {
  baggageBuilder_.setParent(parent ? parent->value() : nullptr);
  return *this;
}

OtelBaggageBuilder& OtelBaggageBuilder::setNoParent() {
  baggageBuilder_.setNoParent();
  return *this;
}

OtelBaggageBuilder& OtelBaggageBuilder::put(const OtelEntryKey& key, const OtelEntryValue& value,
                                            const std::optional<OtelEntryMetadata>& metadata) {
  baggageBuilder_.put(key.name(), value.string(),
                      metadata ? std::optional<std::string>(metadata->metadat()) : std::nullopt);
  return *this;
}

OtelBaggageBuilder& OtelBaggageBuilder::remove(const OtelEntryKey& key) {
  baggageBuilder_.remove(key.name());
  return *this;
}

}  // namespace ztk::detail
