#include "Platform/Otel/ResourceDetection.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Platform/Bundle/HostBundle.h"
#include "ZandrelTetherKit/Version.h"

namespace ztk::platform::otel {

namespace {

constexpr const char* ResourceAttributesVariable = "OTEL_RESOURCE_ATTRIBUTES";

std::optional<std::string> infoText(const char* key) {
  Json info = HostBundle::shared().infoDictionary();
  if (!info.is_object()) return std::nullopt;
  auto it = info.find(key);
  if (it == info.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
  auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

// The first bytes of a small system file, without the NULs and white space at its ends; none
// when it cannot be read or holds nothing.
std::optional<std::string> smallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::string kept(trimmed(text, std::string_view(" \t\r\n\0", 5)));
  if (kept.empty()) return std::nullopt;
  return kept;
}

struct Uname {
  std::string sysname, release;
};

std::optional<Uname> uname() {
  struct utsname names {};
  if (::uname(&names) != 0) return std::nullopt;
  return Uname{names.sysname, names.release};
}

// KEY=value lines of os-release; values may be quoted.
std::map<std::string, std::string> osRelease() {
  std::map<std::string, std::string> values;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line;
    for (int lines = 0; lines < 200 && std::getline(in, line); ++lines) {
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

std::optional<std::string> field(const std::map<std::string, std::string>& values, const char* key) {
  auto found = values.find(key);
  if (found == values.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// The leading run of dot-separated decimal numbers ("12.11", "6.1.0" of "6.1.0-18-amd64").
std::vector<std::string> versionNumbers(std::string_view text) {
  std::vector<std::string> numbers;
  std::size_t at = 0;
  while (at < text.size() && numbers.size() < 8) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at) break;
    numbers.emplace_back(text.substr(at, end - at));
    if (end >= text.size() || text[end] != '.') break;
    at = end + 1;
  }
  return numbers;
}

// The system's version numbers in full: os-release's VERSION_ID, refined by Debian's own
// version file when that continues it ("12" and "12.11"), else the kernel release's.
std::vector<std::string> systemVersionNumbers(const std::map<std::string, std::string>& release) {
  std::vector<std::string> numbers = versionNumbers(field(release, "VERSION_ID").value_or(""));
  if (auto debian = smallFile("/etc/debian_version")) {
    std::vector<std::string> precise = versionNumbers(*debian);
    bool continues = precise.size() > numbers.size() && std::equal(numbers.begin(), numbers.end(), precise.begin());
    if (continues && std::string_view(*debian).find_first_not_of("0123456789.") == std::string_view::npos) {
      numbers = precise;
    }
  }
  if (numbers.empty()) {
    if (auto names = uname()) numbers = versionNumbers(names->release);
  }
  return numbers;
}

std::string joinedNumbers(const std::vector<std::string>& numbers) {
  std::string out;
  for (const auto& number : numbers) out += (out.empty() ? "" : ".") + number;
  return out;
}

void putText(Attributes& attributes, const char* key, const std::optional<std::string>& value) {
  if (value) attributes.insert_or_assign(key, AttributeValue(*value));
}

}  // namespace

std::optional<std::string> HostApplicationDataSource::name() const { return infoText("CFBundleName"); }
std::optional<std::string> HostApplicationDataSource::identifier() const { return infoText("CFBundleIdentifier"); }
std::optional<std::string> HostApplicationDataSource::version() const { return infoText("CFBundleShortVersionString"); }
std::optional<std::string> HostApplicationDataSource::build() const { return infoText("CFBundleVersion"); }

MachineFacts MachineFacts::system() {
  return MachineFacts{[]() -> std::optional<std::string> {
                        struct utsname names {};
                        if (::uname(&names) != 0 || names.machine[0] == '\0') return std::nullopt;
                        return std::string(names.machine);
                      },
                      "/sys/devices/virtual/dmi/id"};
}

std::optional<std::string> MachineFacts::vendor() const {
  auto text = smallFile((firmwareDirectory / "sys_vendor").c_str());
  if (!text) return std::nullopt;
  std::string line(trimmed(text->substr(0, text->find('\n')), std::string_view(" \t\r\0", 4)));
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> MachineDeviceDataSource::model() const {
  return facts_.machineName ? facts_.machineName() : std::nullopt;
}

std::optional<std::string> MachineOperatingSystemDataSource::name() const {
  if (auto name = field(osRelease(), "NAME")) return name;
  if (auto names = uname()) return names->sysname;
  return "Linux";
}

std::optional<std::string> MachineOperatingSystemDataSource::version() const {
  std::vector<std::string> numbers = systemVersionNumbers(osRelease());
  if (numbers.empty()) return std::string();
  numbers.resize(3, "0");
  return joinedNumbers(numbers);
}

std::optional<std::string> MachineOperatingSystemDataSource::description() const {
  auto release = osRelease();
  std::string name = this->name().value_or("Linux");
  if (release.empty()) {
    auto names = uname();
    return names ? name + " " + names->release : name;
  }
  std::string version = joinedNumbers(systemVersionNumbers(release));
  if (auto codename = field(release, "VERSION_CODENAME")) version += (version.empty() ? "(" : " (") + *codename + ")";
  return version.empty() ? name : name + " " + version;
}

std::optional<std::string> SdkTelemetryDataSource::version() const { return std::string(ZTK_VERSION_STRING); }

Attributes ApplicationResourceProvider::attributes() const {
  Attributes out;
  putText(out, "service.name", source_->name());
  auto version = source_->version();
  auto build = source_->build();
  if (version && build)
    putText(out, "service.version", *version + " (" + *build + ")");
  else
    putText(out, "service.version", version ? version : build);
  return out;
}

Attributes DeviceResourceProvider::attributes() const {
  Attributes out;
  putText(out, "device.model.identifier", source_->model());
  putText(out, "device.id", source_->identifier());
  return out;
}

Attributes OperatingSystemResourceProvider::attributes() const {
  Attributes out;
  out.emplace("os.type", AttributeValue(source_->type().value_or("")));
  out.emplace("os.name", AttributeValue(source_->name().value_or("")));
  out.emplace("os.description", AttributeValue(source_->description().value_or("")));
  out.emplace("os.version", AttributeValue(source_->version().value_or("")));
  return out;
}

Attributes TelemetryResourceProvider::attributes() const {
  Attributes out;
  out.emplace("telemetry.sdk.name", AttributeValue(source_->name().value_or("")));
  out.emplace("telemetry.sdk.language", AttributeValue(source_->language().value_or("")));
  putText(out, "telemetry.sdk.version", source_->version());
  return out;
}

Resource detectResource(const MachineFacts& machine) {
  Resource running = Resource::sdkDefault();
  const ApplicationResourceProvider application(std::make_shared<HostApplicationDataSource>());
  const DeviceResourceProvider device(std::make_shared<MachineDeviceDataSource>(machine));
  const OperatingSystemResourceProvider system(std::make_shared<MachineOperatingSystemDataSource>());
  const TelemetryResourceProvider telemetry(std::make_shared<SdkTelemetryDataSource>());
  for (const ResourceProvider* provider :
       std::initializer_list<const ResourceProvider*>{&application, &device, &system, &telemetry}) {
    running.merge(provider->create());
  }
  return running;
}

Attributes parseResourceAttributes(std::string_view text) {
  Attributes attributes;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view entry =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at <= entry.size()) {
      std::size_t eq = entry.find('=', at);
      std::string_view piece = entry.substr(at, eq == std::string_view::npos ? std::string_view::npos : eq - at);
      if (!piece.empty()) pieces.push_back(piece);
      at = eq == std::string_view::npos ? entry.size() + 1 : eq + 1;
    }
    if (pieces.size() != 2) continue;
    std::string key(trimmed(pieces[0], " \t"));
    std::string value(trimmed(pieces[1], "^\"|$"));
    attributes.insert_or_assign(std::move(key), AttributeValue(std::move(value)));
  }
  return attributes;
}

Resource environmentResource(const std::map<std::string, std::string>& environment) {
  std::optional<std::string> text;
  if (auto found = environment.find(ResourceAttributesVariable); found != environment.end()) {
    text = found->second;
  } else {
    text = infoText(ResourceAttributesVariable);
  }
  Attributes parsed = text ? parseResourceAttributes(*text) : Attributes{};
  return Resource::sdkDefault().merging(Resource::create(std::move(parsed)));
}

Resource processEnvironmentResource() {
  std::map<std::string, std::string> environment;
  if (const char* value = std::getenv(ResourceAttributesVariable))
    environment.emplace(ResourceAttributesVariable, value);
  return environmentResource(environment);
}

}  // namespace ztk::platform::otel
