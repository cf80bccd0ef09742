#include "Platform/Codec/BoundedDecode.h"

#include <vector>

#include "Platform/Bundle/ResourceBundle.h"  // isValidUtf8

namespace ztk::platform {

JsonExtent measureJson(std::string_view text, std::size_t maxDepth) {
  JsonExtent extent;
  // The elements counted so far in each open container; `opened` while the container just
  // begun has shown nothing yet, so that its first element (or its end) is still to come.
  std::vector<std::size_t> counts;
  bool opened = false;
  bool inString = false;
  bool any = false;
  auto countElement = [&] {
    const std::size_t n = ++counts.back();
    if (n > extent.largestContainer) extent.largestContainer = n;
    ++extent.values;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the text
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (!any) {
      any = true;
      extent.values = 1;  // the top value
    }
    if (opened) {
      opened = false;
      if (c != ']' && c != '}') countElement();
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (counts.size() >= maxDepth) {
        extent.nestingWithin = false;
        return extent;
      }
      counts.push_back(0);
      opened = true;
    } else if ((c == ']' || c == '}') && !counts.empty()) {
      counts.pop_back();
    } else if (c == ',' && !counts.empty()) {
      countElement();
    }
  }
  return extent;
}

std::optional<Json> parseBoundedJson(std::string_view text, std::size_t maxDepth) {
  if (!measureJson(text, maxDepth).nestingWithin) return std::nullopt;
  try {
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;  // only running out of memory gets here
  }
}

namespace {

// Walks one CBOR item that must fill `bytes`; see decodeBoundedCbor.
bool cborWithinLimits(std::span<const std::uint8_t> bytes, std::size_t maxDepth) {
  const std::size_t size = bytes.size();
  std::size_t pos = 0;
  // Items still expected by each open container; the first entry stands for the one
  // top-level item.
  std::vector<std::uint64_t> expected{1};
  while (!expected.empty()) {
    if (expected.back() == 0) {
      expected.pop_back();
      continue;
    }
    --expected.back();
    if (pos >= size) return false;
    const std::uint8_t head = bytes[pos++];
    const int major = head >> 5;
    const int info = head & 0x1F;
    std::uint64_t argument = 0;
    if (info < 24) {
      argument = static_cast<std::uint64_t>(info);
    } else if (info <= 27) {
      const std::size_t width = std::size_t{1} << (info - 24);
      if (size - pos < width) return false;
      for (std::size_t k = 0; k < width; ++k) argument = (argument << 8) | bytes[pos++];
    } else {
      return false;  // reserved, or of indefinite length
    }
    const std::size_t left = size - pos;
    switch (major) {
      case 0:  // unsigned integer
      case 1:  // negative integer
        break;
      case 2:  // byte string
      case 3:  // text string
        if (argument > left) return false;
        if (major == 3 && !isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), argument))) {
          return false;
        }
        pos += static_cast<std::size_t>(argument);
        break;
      case 4:  // array: every element takes at least one byte
      case 5:  // map: every key and every value take at least one byte each
        if (expected.size() > maxDepth) return false;
        if (argument > (major == 4 ? left : left / 2)) return false;
        if (argument > 0) expected.push_back(major == 4 ? argument : 2 * argument);
        break;
      case 7:  // false, true, null; half, single and double floats
        if (info != 20 && info != 21 && info != 22 && info != 25 && info != 26 && info != 27) return false;
        break;
      default:  // tags
        return false;
    }
  }
  return pos == size;
}

}  // namespace

std::optional<Json> decodeBoundedCbor(std::span<const std::uint8_t> bytes, std::size_t maxDepth) {
  if (!cborWithinLimits(bytes, maxDepth)) return std::nullopt;
  try {
    Json value = Json::from_cbor(bytes.begin(), bytes.end(), /*strict=*/true, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ztk::platform
