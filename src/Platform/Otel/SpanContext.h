#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ztk::platform::otel {

// A 128-bit trace id; all zero is the invalid id.
struct TraceId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  // A new random id (from a per-thread generator seeded by the system's random source);
  // never the invalid id.
  static TraceId random();
  // 32 hexadecimal digits from `offset` (high then low half), or 16 digits (low half, high
  // zero) when fewer than 32 remain; the invalid id for fewer digits or a non-digit.
  static TraceId fromHex(std::string_view text, std::size_t offset = 0);
  // The 16 bytes of the id, big-endian, as OTLP carries them; the invalid id unless 16 bytes.
  static TraceId fromBytes(std::string_view bytes);

  bool isValid() const { return high != 0 || low != 0; }
  std::string hex() const;
  std::string bytes() const;
  bool operator==(const TraceId&) const = default;
};

// A 64-bit span id; zero is the invalid id.
struct SpanId {
  std::uint64_t value = 0;

  static SpanId random();
  static SpanId fromHex(std::string_view text, std::size_t offset = 0);
  static SpanId fromBytes(std::string_view bytes);

  bool isValid() const { return value != 0; }
  std::string hex() const;
  std::string bytes() const;
  bool operator==(const SpanId&) const = default;
};

// The W3C trace flags byte; bit 0 is the sampled flag. A context read from a peer keeps the
// bits it came with, but new spans and written headers carry the sampled flag alone.
struct TraceFlags {
  std::uint8_t bits = 0;

  bool sampled() const { return (bits & 1) != 0; }
  TraceFlags withSampled(bool sampled) const {
    return TraceFlags{static_cast<std::uint8_t>(sampled ? (bits | 1) : (bits & ~1))};
  }
  bool operator==(const TraceFlags&) const = default;
};

// The W3C trace state: an ordered list of at most 32 key-value entries. Changes give a new
// state with the changed entry first, as the W3C rules say.
class TraceState {
 public:
  static constexpr std::size_t MaxEntries = 32;

  TraceState() = default;
  // Reads the "tracestate" header form (k1=v1,k2=v2); entries that break the rules are
  // left out.
  static TraceState fromHeader(std::string_view header);
  std::string toHeader() const;

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::optional<std::string> get(std::string_view key) const;
  // The state with `key` set to `value` in front; unchanged when key or value is invalid.
  TraceState setting(const std::string& key, const std::string& value) const;
  TraceState removing(std::string_view key) const;

  static bool isValidKey(std::string_view key);
  static bool isValidValue(std::string_view value);

  bool operator==(const TraceState&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The identity of a span as it travels: ids, flags, trace state and whether it came from
// another process.
struct SpanContext {
  TraceId traceId;
  SpanId spanId;
  TraceFlags traceFlags;
  TraceState traceState;
  bool remote = false;

  bool isValid() const { return traceId.isValid() && spanId.isValid(); }
  bool isSampled() const { return traceFlags.sampled(); }
  bool operator==(const SpanContext&) const = default;
};

}  // namespace ztk::platform::otel
