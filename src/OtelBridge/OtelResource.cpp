#include "OtelBridge/OtelResource.h"

#include <sys/utsname.h>

#include <fstream>
#include <map>

#include "Platform/Bundle/HostBundle.h"

namespace ztk::detail {

namespace {

using platform::otel::Attributes;
using platform::otel::AttributeValue;
using platform::otel::Resource;

std::optional<std::string> infoText(const char* key) {
  Json info = platform::HostBundle::shared().infoDictionary();
  if (!info.is_object()) return std::nullopt;
  auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> machineName() {
  struct utsname names {};
  if (::uname(&names) != 0) return std::nullopt;
  return std::string(names.machine);
}

// KEY=value lines of os-release; values may be quoted.
std::map<std::string, std::string> osRelease() {
  std::map<std::string, std::string> values;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      values.emplace(line.substr(0, eq), value);
    }
    break;
  }
  return values;
}

Attributes applicationAttributes() {
  OtelApplicationDataSource source;
  Attributes out;
  if (auto name = source.name()) out.emplace("service.name", *name);
  auto version = source.version();
  auto build = source.build();
  if (version && build)
    out.emplace("service.version", *version + " (" + *build + ")");
  else if (version)
    out.emplace("service.version", *version);
  else if (build)
    out.emplace("service.version", *build);
  return out;
}

// This machine has no per-vendor device identifier, so "device.id" is never given.
Attributes deviceAttributes() {
  Attributes out;
  if (auto machine = machineName()) out.emplace("device.model.identifier", *machine);
  return out;
}

// The running system as the machine describes it: its kernel family, and the distribution's
// name and version from os-release (the kernel's when os-release is missing).
Attributes osAttributes() {
  Attributes out;
  out.emplace("os.type", "linux");
  auto release = osRelease();
  struct utsname names {};
  bool haveUname = ::uname(&names) == 0;
  std::string name = release.count("NAME") ? release["NAME"] : (haveUname ? names.sysname : "Linux");
  std::string versionText = release.count("VERSION")      ? release["VERSION"]
                            : release.count("VERSION_ID") ? release["VERSION_ID"]
                                                          : (haveUname ? names.release : "");
  std::string version = release.count("VERSION_ID") ? release["VERSION_ID"] : (haveUname ? names.release : "");
  out.emplace("os.name", name);
  out.emplace("os.description", versionText.empty() ? name : name + " " + versionText);
  out.emplace("os.version", version);
  return out;
}

Attributes telemetryAttributes() {
  // The SDK's base resource holds the telemetry SDK's own name, language and version.
  Attributes out;
  const Resource base = Resource::sdkDefault();
  for (const auto& [key, value] : base.attributes()) {
    if (key.rfind("telemetry.sdk.", 0) == 0) out.emplace(key, value);
  }
  return out;
}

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

OtelResource OtelDefaultResources::get() const {
  Resource running = Resource::sdkDefault();
  for (auto provider : {applicationAttributes, deviceAttributes, osAttributes, telemetryAttributes}) {
    running.merge(Resource::create(provider()));
  }
  return OtelResource(running);
}

const OtelSemanticAttributes::OtelEventDomainValues& OtelSemanticAttributes::OtelEventDomainValues::device() {
  static const OtelEventDomainValues value("device");
  return value;
}

std::optional<std::string> OtelApplicationDataSource::name() const { return infoText("CFBundleName"); }
std::optional<std::string> OtelApplicationDataSource::identifier() const { return infoText("CFBundleIdentifier"); }
std::optional<std::string> OtelApplicationDataSource::version() const { return infoText("CFBundleShortVersionString"); }
std::optional<std::string> OtelApplicationDataSource::build() const { return infoText("CFBundleVersion"); }

}  // namespace ztk::detail
