#include "Platform/Otel/Baggage.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>

#include "Platform/Otel/Utf8.h"

namespace ztk::platform::otel {

namespace baggage {

namespace {

constexpr std::size_t MaxValueCharacters = 255;

bool isTokenChar(char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         extra.find(c) != std::string_view::npos;
}

// White space and line breaks as text editors see them, ASCII and the Unicode ones that
// UTF-8 spells in two or three bytes.
std::size_t spaceAt(std::string_view text, std::size_t at) {
  static constexpr std::string_view wide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  char c = text[at];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view space : wide) {
    if (text.substr(at, space.size()) == space) return space.size();
  }
  return 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = spaceAt(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // The last character starts at the last byte that is not a continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (spaceAt(text, start) != text.size() - start) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The number of user-perceived characters (extended grapheme clusters), counted up to
// `limit` + 1.
std::size_t characters(std::string_view text, std::size_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    ubrk_setUText(breaks, utext, &status);
    if (U_SUCCESS(status)) {
      ubrk_first(breaks);
      while (count <= limit && ubrk_next(breaks) != UBRK_DONE) ++count;
    }
  }
  if (!U_SUCCESS(status)) count = text.size();  // no break rules: count bytes, the upper bound
  ubrk_close(breaks);
  utext_close(utext);
  return count;
}

}  // namespace

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

bool isValidKey(std::string_view key) { return isToken(key); }

bool isBaggageOctet(unsigned char c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x3A) || (c >= 0x3C && c <= 0x5B) ||
         (c >= 0x5D && c <= 0x7E);
}

std::optional<std::string> value(std::string_view text) {
  if (!utf8::isValid(text)) return std::nullopt;
  std::string_view kept = trimmed(text);
  // Each character takes at least one byte, and no grapheme cluster of real text is as long
  // as 64 bytes: shorter texts need no counting, much longer ones none either.
  if (kept.size() > MaxValueCharacters &&
      (kept.size() > MaxValueCharacters * 64 || characters(kept, MaxValueCharacters) > MaxValueCharacters)) {
    return std::nullopt;
  }
  return std::string(kept);
}

bool isValidMetadata(std::string_view metadata) {
  auto trimmedOws = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  // property = key OWS [ "=" OWS value ], with OWS ";" OWS between properties.
  auto isProperty = [&](std::string_view property) {
    property = trimmedOws(property);
    const auto eq = property.find('=');
    if (eq == std::string_view::npos) return isToken(property);
    const std::string_view value = trimmedOws(property.substr(eq + 1));
    return isToken(trimmedOws(property.substr(0, eq))) && std::all_of(value.begin(), value.end(), [](char c) {
             return isBaggageOctet(static_cast<unsigned char>(c));
           });
  };
  // White space before the first property or after the last is the list's, not the
  // metadata's: a header cannot carry it, so it could not be read back as it was set.
  if (metadata.empty() || metadata.front() == ' ' || metadata.front() == '\t' || metadata.back() == ' ' ||
      metadata.back() == '\t') {
    return false;
  }
  while (true) {
    const auto semicolon = metadata.find(';');
    if (!isProperty(metadata.substr(0, semicolon))) return false;
    if (semicolon == std::string_view::npos) return true;
    metadata.remove_prefix(semicolon + 1);
  }
}

}  // namespace baggage

const BaggageEntry* Baggage::entry(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

BaggageBuilder& BaggageBuilder::setParent(std::shared_ptr<const Baggage> parent) {
  parent_ = std::move(parent);
  noParent_ = false;
  return *this;
}

BaggageBuilder& BaggageBuilder::setNoParent() {
  parent_.reset();
  noParent_ = true;
  return *this;
}

BaggageBuilder& BaggageBuilder::put(const std::string& key, const std::string& value,
                                    std::optional<std::string> metadata) {
  if (!baggage::isValidKey(key)) return *this;
  changes_.push_back(Change{key, BaggageEntry{key, value, std::move(metadata)}});
  return *this;
}

BaggageBuilder& BaggageBuilder::remove(const std::string& key) {
  changes_.push_back(Change{key, std::nullopt});
  return *this;
}

std::shared_ptr<const Baggage> BaggageBuilder::build() const {
  std::shared_ptr<const Baggage> base = parent_;
  if (!base && !noParent_ && current_) base = current_();
  std::vector<BaggageEntry> entries = base ? base->entries() : std::vector<BaggageEntry>{};
  for (const auto& change : changes_) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.key == change.key; });
    if (!change.entry) {
      if (found != entries.end()) entries.erase(found);
    } else if (found != entries.end()) {
      *found = *change.entry;
    } else {
      entries.push_back(*change.entry);
    }
  }
  return std::make_shared<const Baggage>(std::move(entries));
}

}  // namespace ztk::platform::otel
