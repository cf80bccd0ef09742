#pragma once

#include <memory>
#include <string>

#include "ZandrelTetherKit/StreamingService.h"

namespace ztk::detail {

// How the facade's log lines write a flag and a service.
inline const char* boolText(bool value) { return value ? "true" : "false"; }
inline std::string nameOf(const std::shared_ptr<StreamingService>& service) {
  return service ? service->name().value_or("(null)") : "(null)";
}

}  // namespace ztk::detail
