#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "OtelBridge/OtelAttributeValue.h"
#include "Platform/Otel/Resource.h"
#include "Platform/Otel/ResourceDetection.h"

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
  // Inside the SDK: a detector that reads the device's facts from `machine`.
  explicit OtelDefaultResources(platform::otel::MachineFacts machine) : machine_(std::move(machine)) {}
  OtelResource get() const;

 private:
  platform::otel::MachineFacts machine_ = platform::otel::MachineFacts::system();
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

// The facts a resource provider reads, as a caller may supply them; every read asks again.
// None: the fact is missing (for the operating system's facts and the telemetry SDK's name
// and language, providers take none as the empty text).
class OtelIApplicationDataSource {
 public:
  virtual ~OtelIApplicationDataSource() = default;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> identifier() const = 0;
  virtual std::optional<std::string> version() const = 0;
  virtual std::optional<std::string> build() const = 0;
};

class OtelIDeviceDataSource {
 public:
  virtual ~OtelIDeviceDataSource() = default;
  virtual std::optional<std::string> identifier() const = 0;
  virtual std::optional<std::string> model() const = 0;
};

class OtelIOperatingSystemDataSource {
 public:
  virtual ~OtelIOperatingSystemDataSource() = default;
  virtual std::optional<std::string> type() const = 0;
  virtual std::optional<std::string> description() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> version() const = 0;
};

class OtelITelemetryDataSource {
 public:
  virtual ~OtelITelemetryDataSource() = default;
  virtual std::optional<std::string> version() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> language() const = 0;
};

// The host application, from its bundle's info dictionary: "CFBundleName",
// "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion" (none unless a text).
class OtelApplicationDataSource final : public OtelIApplicationDataSource {
 public:
  OtelApplicationDataSource();
  std::optional<std::string> name() const override { return source_->name(); }
  std::optional<std::string> identifier() const override { return source_->identifier(); }
  std::optional<std::string> version() const override { return source_->version(); }
  std::optional<std::string> build() const override { return source_->build(); }

 private:
  std::shared_ptr<const platform::otel::ApplicationDataSource> source_;
};

// This machine: its model is the hardware name (uname's machine); no identifier for the vendor.
class OtelDeviceDataSource final : public OtelIDeviceDataSource {
 public:
  OtelDeviceDataSource();
  std::optional<std::string> identifier() const override { return source_->identifier(); }
  std::optional<std::string> model() const override { return source_->model(); }

 private:
  std::shared_ptr<const platform::otel::DeviceDataSource> source_;
};

// The running system: "linux", its name, a description and its version in full.
class OtelOperatingSystemDataSource final : public OtelIOperatingSystemDataSource {
 public:
  OtelOperatingSystemDataSource();
  std::optional<std::string> type() const override { return source_->type(); }
  std::optional<std::string> description() const override { return source_->description(); }
  std::optional<std::string> name() const override { return source_->name(); }
  std::optional<std::string> version() const override { return source_->version(); }

 private:
  std::shared_ptr<const platform::otel::OperatingSystemDataSource> source_;
};

// The telemetry SDK: "opentelemetry", language "cpp", its version.
class OtelTelemetryDataSource final : public OtelITelemetryDataSource {
 public:
  OtelTelemetryDataSource();
  std::optional<std::string> version() const override { return source_->version(); }
  std::optional<std::string> name() const override { return source_->name(); }
  std::optional<std::string> language() const override { return source_->language(); }

 private:
  std::shared_ptr<const platform::otel::TelemetryDataSource> source_;
};

// Turns a data source into resource attributes, computed at each call; keys of missing facts
// are left out.
class OtelResourceProvider {
 public:
  explicit OtelResourceProvider(std::shared_ptr<const platform::otel::ResourceProvider> provider)
      : resourceProvider_(std::move(provider)) {}
  virtual ~OtelResourceProvider() = default;
  OtelAttributes attributes() const { return fromPlatformAttributes(resourceProvider_->attributes()); }
  // A resource of attributes(), after the key check.
  OtelResource create() const { return OtelResource(resourceProvider_->create()); }

 private:
  std::shared_ptr<const platform::otel::ResourceProvider> resourceProvider_;
};

// "service.name" and "service.version" ("version (build)", or whichever is there).
class OtelApplicationResourceProvider final : public OtelResourceProvider {
 public:
  explicit OtelApplicationResourceProvider(std::shared_ptr<const OtelIApplicationDataSource> source);
};

// "device.model.identifier" and "device.id".
class OtelDeviceResourceProvider final : public OtelResourceProvider {
 public:
  explicit OtelDeviceResourceProvider(std::shared_ptr<const OtelIDeviceDataSource> source);
};

// "os.type", "os.name", "os.description" and "os.version".
class OtelOSResourceProvider final : public OtelResourceProvider {
 public:
  explicit OtelOSResourceProvider(std::shared_ptr<const OtelIOperatingSystemDataSource> source);
};

// "telemetry.sdk.name", "telemetry.sdk.language" and "telemetry.sdk.version".
class OtelTelemetryResourceProvider final : public OtelResourceProvider {
 public:
  explicit OtelTelemetryResourceProvider(std::shared_ptr<const OtelITelemetryDataSource> source);
};

// A resource from the standard environment variable OTEL_RESOURCE_ATTRIBUTES (or, without it,
// the host application's info-dictionary entry of that name) over the SDK's base resource.
class OtelEnvVarResource {
 public:
  // Read from the process environment once, on first use.
  static const OtelResource& resource();
  static OtelResource getWithEnvironment(const std::map<std::string, std::string>& environment);
};

}  // namespace ztk::detail
