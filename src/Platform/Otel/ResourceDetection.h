#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Otel/Resource.h"

namespace ztk::platform::otel {

// The facts that resource providers read; every read asks again. None: the fact is missing
// (for the operating system's facts and the telemetry SDK's name and language, providers
// take none as the empty text).
class ApplicationDataSource {
 public:
  virtual ~ApplicationDataSource() = default;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> identifier() const = 0;
  virtual std::optional<std::string> version() const = 0;
  virtual std::optional<std::string> build() const = 0;
};

class DeviceDataSource {
 public:
  virtual ~DeviceDataSource() = default;
  virtual std::optional<std::string> identifier() const = 0;
  virtual std::optional<std::string> model() const = 0;
};

class OperatingSystemDataSource {
 public:
  virtual ~OperatingSystemDataSource() = default;
  virtual std::optional<std::string> type() const = 0;
  virtual std::optional<std::string> description() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> version() const = 0;
};

class TelemetryDataSource {
 public:
  virtual ~TelemetryDataSource() = default;
  virtual std::optional<std::string> version() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> language() const = 0;
};

// The host application, from its bundle's info dictionary: "CFBundleName",
// "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion" (texts only).
class HostApplicationDataSource final : public ApplicationDataSource {
 public:
  std::optional<std::string> name() const override;
  std::optional<std::string> identifier() const override;
  std::optional<std::string> version() const override;
  std::optional<std::string> build() const override;
};

// Where this machine's facts are read: the kernel's names and the firmware's DMI folder. Each
// read asks again.
struct MachineFacts {
  // The hardware name, uname's machine field ("x86_64"); none when it cannot be had.
  std::function<std::optional<std::string>()> machineName;
  // The firmware's DMI folder, whose "sys_vendor" names the machine's maker.
  std::filesystem::path firmwareDirectory;

  // The running machine: uname, and "/sys/devices/virtual/dmi/id".
  static MachineFacts system();
  // The maker that the firmware names (the first line of "sys_vendor", without the white space
  // at its ends); none when it names none.
  std::optional<std::string> vendor() const;
};

// This machine: its model is the hardware name; it has no identifier for the vendor, so none
// is given.
class MachineDeviceDataSource final : public DeviceDataSource {
 public:
  explicit MachineDeviceDataSource(MachineFacts facts = MachineFacts::system()) : facts_(std::move(facts)) {}
  std::optional<std::string> identifier() const override { return std::nullopt; }
  std::optional<std::string> model() const override;

 private:
  MachineFacts facts_;
};

// The running system: type "linux"; its name and version from os-release, the version in
// full (major, minor and patch, from the distribution's own version file when it is more
// precise than os-release, missing parts 0); the description is the name, the version and
// the code name. Without os-release, the kernel's name and release.
class MachineOperatingSystemDataSource final : public OperatingSystemDataSource {
 public:
  std::optional<std::string> type() const override { return "linux"; }
  std::optional<std::string> description() const override;
  std::optional<std::string> name() const override;
  std::optional<std::string> version() const override;
};

// This telemetry SDK: "opentelemetry", language "cpp", the SDK's version.
class SdkTelemetryDataSource final : public TelemetryDataSource {
 public:
  std::optional<std::string> version() const override;
  std::optional<std::string> name() const override { return "opentelemetry"; }
  std::optional<std::string> language() const override { return "cpp"; }
};

// Turns one data source into resource attributes (texts), computed at each call; a key whose
// fact is missing is left out.
class ResourceProvider {
 public:
  virtual ~ResourceProvider() = default;
  virtual Attributes attributes() const = 0;
  // A resource of the attributes, after the key check.
  Resource create() const { return Resource::create(attributes()); }
};

// "service.name" (name) and "service.version" ("version (build)", or whichever is there).
class ApplicationResourceProvider final : public ResourceProvider {
 public:
  explicit ApplicationResourceProvider(std::shared_ptr<const ApplicationDataSource> source)
      : source_(std::move(source)) {}
  Attributes attributes() const override;

 private:
  std::shared_ptr<const ApplicationDataSource> source_;
};

// "device.model.identifier" (model) and "device.id" (identifier).
class DeviceResourceProvider final : public ResourceProvider {
 public:
  explicit DeviceResourceProvider(std::shared_ptr<const DeviceDataSource> source) : source_(std::move(source)) {}
  Attributes attributes() const override;

 private:
  std::shared_ptr<const DeviceDataSource> source_;
};

// "os.type", "os.name", "os.description", "os.version"; none counts as the empty text.
class OperatingSystemResourceProvider final : public ResourceProvider {
 public:
  explicit OperatingSystemResourceProvider(std::shared_ptr<const OperatingSystemDataSource> source)
      : source_(std::move(source)) {}
  Attributes attributes() const override;

 private:
  std::shared_ptr<const OperatingSystemDataSource> source_;
};

// "telemetry.sdk.name", "telemetry.sdk.language" (none counts as the empty text) and
// "telemetry.sdk.version" (left out when none).
class TelemetryResourceProvider final : public ResourceProvider {
 public:
  explicit TelemetryResourceProvider(std::shared_ptr<const TelemetryDataSource> source) : source_(std::move(source)) {}
  Attributes attributes() const override;

 private:
  std::shared_ptr<const TelemetryDataSource> source_;
};

// The default resource, read anew: the SDK's base resource, then the attributes of the
// application, device, operating-system and telemetry providers over this machine's sources,
// each set key-checked on its own and merged in that order (later values win). The device's
// facts are read from `machine`.
Resource detectResource(const MachineFacts& machine = MachineFacts::system());

// OTEL_RESOURCE_ATTRIBUTES: comma-separated key=value entries; entries that do not split into
// exactly one key and one value (empty pieces dropped) are skipped; keys lose the spaces and
// tabs at their ends, values the characters ^ " | $ at theirs; a later key replaces an earlier
// one.
Attributes parseResourceAttributes(std::string_view text);

// The SDK's base resource overlaid by the attributes of OTEL_RESOURCE_ATTRIBUTES in
// `environment` (or, without it there, in the host application's info dictionary), after
// the key check.
Resource environmentResource(const std::map<std::string, std::string>& environment);
// The same for the process environment.
Resource processEnvironmentResource();

}  // namespace ztk::platform::otel
