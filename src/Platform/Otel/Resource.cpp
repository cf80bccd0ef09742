#include "Platform/Otel/Resource.h"

#include <cerrno>

#include "ZandrelTetherKit/Version.h"

namespace ztk::platform::otel {

namespace {

bool allKeysValid(const Attributes& attributes) {
  for (const auto& [key, value] : attributes) {
    if (!Resource::isValidKey(key)) return false;
  }
  return true;
}

}  // namespace

bool Resource::isValidKey(const std::string& key) {
  if (key.empty() || key.size() > 255) return false;
  for (unsigned char c : key) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

Resource Resource::create(Attributes attributes) {
  Resource resource;
  if (allKeysValid(attributes)) resource.attributes_ = std::move(attributes);
  return resource;
}

Resource Resource::unchecked(Attributes attributes) {
  Resource resource;
  resource.attributes_ = std::move(attributes);
  return resource;
}

Resource Resource::sdkDefault() {
  std::string process = program_invocation_short_name ? program_invocation_short_name : "";
  return create({{"service.name", AttributeValue("unknown_service:" + process)},
                 {"telemetry.sdk.name", AttributeValue("opentelemetry")},
                 {"telemetry.sdk.language", AttributeValue("cpp")},
                 {"telemetry.sdk.version", AttributeValue(ZTK_VERSION_STRING)}});
}

void Resource::merge(const Resource& other) {
  for (const auto& [key, value] : other.attributes_) attributes_.insert_or_assign(key, value);
}

Resource Resource::merging(const Resource& other) const {
  Resource copy = *this;
  copy.merge(other);
  return create(std::move(copy.attributes_));
}

}  // namespace ztk::platform::otel
