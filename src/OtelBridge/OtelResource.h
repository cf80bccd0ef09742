#pragma once

#include <optional>
#include <string>

#include "OtelBridge/OtelAttributeValue.h"
#include "Platform/Otel/Resource.h"

namespace ztk::detail {

// The attributes that describe the producer of telemetry. Keys are checked when a resource
// is made or merged into a new one: at the first key that is empty, longer than 255
// characters or holds anything but printable ASCII, the resource gets no attributes at all.
class OtelResource {
 public:
  explicit OtelResource(platform::otel::Resource resource) : resource_(std::move(resource)) {}
  explicit OtelResource(const OtelAttributes& attributes);

  static OtelResource empty();
  static OtelResource resource(const OtelAttributes& attributes);

  OtelAttributes attributes() const;
  // Puts the other resource's attributes into this one, its values winning; no key check.
  void merge(const OtelResource& other);
  // A new resource: this one overlaid by `other`, then the key check; neither changes.
  OtelResource merging(const OtelResource& other) const;

  const platform::otel::Resource& value() const { return resource_; }

 private:
  platform::otel::Resource resource_;
};

// Detects the default resource of the machine the SDK runs on, anew at each get(): the SDK's
// base resource, then the application's, the device's, the operating system's and the
// telemetry SDK's attributes, each provider's set key-checked on its own and merged in
// that order. Facts that cannot be read leave their keys out.
class OtelDefaultResources {
 public:
  OtelDefaultResources() = default;
  OtelResource get() const;
};

// The standard resource keys.
class OtelResourceAttributes {
 public:
  static std::string serviceName() { return "service.name"; }
  static std::string serviceVersion() { return "service.version"; }
  static std::string deviceManufacturer() { return "device.manufacturer"; }
  static std::string deviceModelIdentifier() { return "device.model.identifier"; }
  static std::string deviceModelName() { return "device.model.name"; }
  static std::string osDescription() { return "os.description"; }
  static std::string osName() { return "os.name"; }
  static std::string osType() { return "os.type"; }
  static std::string osVersion() { return "os.version"; }
  static std::string telemetrySdkName() { return "telemetry.sdk.name"; }
  static std::string telemetrySdkLanguage() { return "telemetry.sdk.language"; }
  static std::string telemetrySdkVersion() { return "telemetry.sdk.version"; }
};

// The namespace of semantic-convention values.
class OtelSemanticAttributes {
 public:
  // The text of one event domain.
  class OtelEventDomainValues {
   public:
    explicit OtelEventDomainValues(std::string value) : value_(std::move(value)) {}
    // The shared value "device", made on first use.
    static const OtelEventDomainValues& device();
    const std::string& description() const { return value_; }

   private:
    std::string value_;
  };
};

// A read-only view of the host application's bundle (its info dictionary); every read
// looks again. A value that is missing or not a text is none.
class OtelApplicationDataSource {
 public:
  OtelApplicationDataSource() = default;
  std::optional<std::string> name() const;        // "CFBundleName"
  std::optional<std::string> identifier() const;  // "CFBundleIdentifier"
  std::optional<std::string> version() const;     // "CFBundleShortVersionString"
  std::optional<std::string> build() const;       // "CFBundleVersion"
};

}  // namespace ztk::detail
