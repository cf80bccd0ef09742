#include "Platform/Otel/Utf8.h"

#include <cstdint>
#include <cstring>

#include "Platform/Otel/AttributeValue.h"

namespace ztk::platform::otel::utf8 {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, or 0 when it is ill-formed; `consumed` then
// holds the length of its maximal ill-formed subpart (at least 1).
std::size_t sequenceAt(std::string_view text, std::size_t at, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) {
      consumed = k;
      return 0;
    }
    unsigned char next = byte(at + k);
    unsigned char min = k == 1 ? low : 0x80;
    unsigned char max = k == 1 ? high : 0xBF;
    if (next < min || next > max) {
      consumed = k;
      return 0;
    }
  }
  return length;
}

// The offset of the first byte that is not ASCII, or the size.
std::size_t asciiPrefix(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// The offset of the first ill-formed sequence, or the size.
std::size_t firstInvalid(std::string_view text) {
  std::size_t at = asciiPrefix(text);
  while (at < text.size()) {
    std::size_t consumed = 0;
    std::size_t length = sequenceAt(text, at, consumed);
    if (length == 0) return at;
    at += length;
  }
  return at;
}

}  // namespace

bool isValid(std::string_view text) { return firstInvalid(text) == text.size(); }

std::string repaired(std::string text) {
  std::size_t at = firstInvalid(text);
  if (at == text.size()) return text;
  std::string out;
  out.reserve(text.size() + 8);
  out.append(text, 0, at);
  while (at < text.size()) {
    std::size_t consumed = 0;
    std::size_t length = sequenceAt(text, at, consumed);
    if (length == 0) {
      out += Replacement;
      at += consumed;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

void repairKeys(Attributes& attributes) {
  for (auto it = attributes.begin(); it != attributes.end();) {
    if (isValid(it->first)) {
      ++it;
      continue;
    }
    auto node = attributes.extract(it++);
    node.key() = repaired(std::move(node.key()));
    auto result = attributes.insert(std::move(node));
    if (!result.inserted) result.position->second = std::move(result.node.mapped());
  }
}

}  // namespace ztk::platform::otel::utf8
