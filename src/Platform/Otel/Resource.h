#pragma once

#include <optional>
#include <string>

#include "Platform/Otel/AttributeValue.h"

namespace ztk::platform::otel {

// The attributes that describe the producer of telemetry; every exported span and log record
// carries the resource of its provider.
class Resource {
 public:
  Resource() = default;

  // A resource of `attributes` after the key check: at the first key that is empty, longer
  // than 255 characters or holds a character outside printable ASCII, the whole set is
  // dropped and the resource has no attributes.
  static Resource create(Attributes attributes);

  // The SDK's own resource: "service.name" "unknown_service:" and the process name, and the
  // "telemetry.sdk.*" keys.
  static Resource sdkDefault();

  // Attributes taken as they are, for records read back from storage or a wire.
  static Resource unchecked(Attributes attributes);

  static bool isValidKey(const std::string& key);

  const Attributes& attributes() const { return attributes_; }

  // Puts the other resource's attributes into this one, its values winning; no key check.
  void merge(const Resource& other);
  // A new resource: this one overlaid by `other`, after the key check; neither changes.
  Resource merging(const Resource& other) const;

  bool operator==(const Resource& other) const { return attributes_ == other.attributes_; }

 private:
  Attributes attributes_;
};

// The scope (library) that produced a span or log record.
struct InstrumentationScope {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> schemaUrl;
  std::optional<Attributes> attributes;

  bool operator==(const InstrumentationScope&) const = default;
};

}  // namespace ztk::platform::otel
