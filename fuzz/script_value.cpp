// The reader of what a page posts to the SDK (a script message's JSON body, from the page
// itself or relayed by the web-process extension): it refuses what is too large or too deep
// and otherwise gives a value whose text reads back as the same value.
#include <algorithm>

#include "FuzzInput.h"
#include "Platform/Web/WebKit/WebKitEngine.h"

namespace {

using ztk::Json;

int depthOf(const Json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& child : value) deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(ztk::fuzz::text(data, size));
  const auto value = ztk::platform::decodeScriptValue(text);
  if (!value) return 0;
  ztk::fuzz::require(text.size() <= ztk::platform::kMaxScriptValueBytes);
  ztk::fuzz::require(depthOf(*value) <= ztk::platform::kMaxScriptValueDepth + 1);
  ztk::fuzz::require(Json::parse(value->dump()) == *value);
  return 0;
}
