#pragma once

#include <nlohmann/json.hpp>

namespace ztk {

// JSON values as the SDK reads and writes them. JSON null is Json(nullptr); "none" is a
// missing key, an empty optional or a null pointer, never an empty text or zero.
using Json = nlohmann::json;

}  // namespace ztk
