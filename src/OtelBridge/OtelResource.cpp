#include "OtelBridge/OtelResource.h"

namespace ztk::detail {

namespace {

using platform::otel::Resource;

// Caller-supplied sources as the SDK's: missing facts stay missing; the providers decide what
// a missing fact becomes.
class ApplicationSourceAdapter final : public platform::otel::ApplicationDataSource {
 public:
  explicit ApplicationSourceAdapter(std::shared_ptr<const OtelIApplicationDataSource> impl) : impl_(std::move(impl)) {}
  std::optional<std::string> name() const override { return impl_->name(); }
  std::optional<std::string> identifier() const override { return impl_->identifier(); }
  std::optional<std::string> version() const override { return impl_->version(); }
  std::optional<std::string> build() const override { return impl_->build(); }

 private:
  std::shared_ptr<const OtelIApplicationDataSource> impl_;
};

class DeviceSourceAdapter final : public platform::otel::DeviceDataSource {
 public:
  explicit DeviceSourceAdapter(std::shared_ptr<const OtelIDeviceDataSource> impl) : impl_(std::move(impl)) {}
  std::optional<std::string> identifier() const override { return impl_->identifier(); }
  std::optional<std::string> model() const override { return impl_->model(); }

 private:
  std::shared_ptr<const OtelIDeviceDataSource> impl_;
};

class OperatingSystemSourceAdapter final : public platform::otel::OperatingSystemDataSource {
 public:
  explicit OperatingSystemSourceAdapter(std::shared_ptr<const OtelIOperatingSystemDataSource> impl)
      : impl_(std::move(impl)) {}
  std::optional<std::string> type() const override { return impl_->type(); }
  std::optional<std::string> description() const override { return impl_->description(); }
  std::optional<std::string> name() const override { return impl_->name(); }
  std::optional<std::string> version() const override { return impl_->version(); }

 private:
  std::shared_ptr<const OtelIOperatingSystemDataSource> impl_;
};

class TelemetrySourceAdapter final : public platform::otel::TelemetryDataSource {
 public:
  explicit TelemetrySourceAdapter(std::shared_ptr<const OtelITelemetryDataSource> impl) : impl_(std::move(impl)) {}
  std::optional<std::string> version() const override { return impl_->version(); }
  std::optional<std::string> name() const override { return impl_->name(); }
  std::optional<std::string> language() const override { return impl_->language(); }

 private:
  std::shared_ptr<const OtelITelemetryDataSource> impl_;
};

}  // namespace

OtelResource::OtelResource(const OtelAttributes& attributes)
    : resource_(Resource::create(toPlatformAttributes(attributes))) {}

OtelResource OtelResource::empty() { return OtelResource(Resource()); }

OtelResource OtelResource::resource(const OtelAttributes& attributes) { return OtelResource(attributes); }

OtelAttributes OtelResource::attributes() const { return fromPlatformAttributes(resource_.attributes()); }

void OtelResource::merge(const OtelResource& other) { resource_.merge(other.resource_); }

OtelResource OtelResource::merging(const OtelResource& other) const {
  return OtelResource(resource_.merging(other.resource_));
}

OtelResource OtelDefaultResources::get() const { return OtelResource(platform::otel::detectResource(machine_)); }

const OtelSemanticAttributes::OtelEventDomainValues& OtelSemanticAttributes::OtelEventDomainValues::device() {
  static const OtelEventDomainValues value("device");
  return value;
}

OtelApplicationDataSource::OtelApplicationDataSource()
    : source_(std::make_shared<platform::otel::HostApplicationDataSource>()) {}
OtelDeviceDataSource::OtelDeviceDataSource() : source_(std::make_shared<platform::otel::MachineDeviceDataSource>()) {}
OtelOperatingSystemDataSource::OtelOperatingSystemDataSource()
    : source_(std::make_shared<platform::otel::MachineOperatingSystemDataSource>()) {}
OtelTelemetryDataSource::OtelTelemetryDataSource()
    : source_(std::make_shared<platform::otel::SdkTelemetryDataSource>()) {}

OtelApplicationResourceProvider::OtelApplicationResourceProvider(
    std::shared_ptr<const OtelIApplicationDataSource> source)
    : OtelResourceProvider(std::make_shared<platform::otel::ApplicationResourceProvider>(
          std::make_shared<ApplicationSourceAdapter>(std::move(source)))) {}
OtelDeviceResourceProvider::OtelDeviceResourceProvider(std::shared_ptr<const OtelIDeviceDataSource> source)
    : OtelResourceProvider(std::make_shared<platform::otel::DeviceResourceProvider>(
          std::make_shared<DeviceSourceAdapter>(std::move(source)))) {}
OtelOSResourceProvider::OtelOSResourceProvider(std::shared_ptr<const OtelIOperatingSystemDataSource> source)
    : OtelResourceProvider(std::make_shared<platform::otel::OperatingSystemResourceProvider>(
          std::make_shared<OperatingSystemSourceAdapter>(std::move(source)))) {}
OtelTelemetryResourceProvider::OtelTelemetryResourceProvider(std::shared_ptr<const OtelITelemetryDataSource> source)
    : OtelResourceProvider(std::make_shared<platform::otel::TelemetryResourceProvider>(
          std::make_shared<TelemetrySourceAdapter>(std::move(source)))) {}

const OtelResource& OtelEnvVarResource::resource() {
  static const OtelResource shared(platform::otel::processEnvironmentResource());
  return shared;
}

OtelResource OtelEnvVarResource::getWithEnvironment(const std::map<std::string, std::string>& environment) {
  return OtelResource(platform::otel::environmentResource(environment));
}

}  // namespace ztk::detail
