#include "Platform/Otel/SpanContext.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace ztk::platform::otel {

namespace {

// The generator of ids: xoshiro256++ per thread, seeded from the system's random source when a
// thread first needs one and again after a fork, so that no two threads or processes share a
// sequence. Ids must be unique and unpredictable enough to be unlikely to collide; they guard
// nothing, so a fast generator serves.
std::atomic<std::uint64_t> forkGeneration{0};

void seed(std::array<std::uint64_t, 4>& state) {
  auto* bytes = reinterpret_cast<unsigned char*>(state.data());
  std::size_t filled = 0;
  while (filled < sizeof(state)) {
    ssize_t got = getrandom(bytes + filled, sizeof(state) - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  if ((state[0] | state[1] | state[2] | state[3]) == 0) state[0] = 1;  // never the all-zero state
}

struct Generator {
  std::array<std::uint64_t, 4> state{};
  std::uint64_t generation = ~std::uint64_t{0};
};

// One small block per thread, in the static TLS block so that reaching it costs no call.
thread_local Generator generator __attribute__((tls_model("initial-exec")));

std::uint64_t randomWord() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  Generator& g = generator;
  std::uint64_t current = forkGeneration.load(std::memory_order_relaxed);
  if (g.generation != current) {
    seed(g.state);
    g.generation = current;
  }
  auto& state = g.state;
  auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  std::uint64_t result = rotl(state[0] + state[3], 23) + state[0];
  std::uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = rotl(state[3], 45);
  return result;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint64_t> readHex16(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::string hex16(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return text;
}

void appendBigEndian(std::string& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint64_t readBigEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (unsigned char c : bytes) value = (value << 8) | c;
  return value;
}

}  // namespace

TraceId TraceId::random() {
  TraceId id;
  while (!id.isValid()) {
    id.high = randomWord();
    id.low = randomWord();
  }
  return id;
}

TraceId TraceId::fromHex(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return {};
  std::string_view rest = text.substr(offset);
  if (rest.size() >= 32) {
    auto high = readHex16(rest.substr(0, 16));
    auto low = readHex16(rest.substr(16, 16));
    if (!high || !low) return {};
    return TraceId{*high, *low};
  }
  if (rest.size() >= 16) {
    auto low = readHex16(rest.substr(0, 16));
    if (!low) return {};
    return TraceId{0, *low};
  }
  return {};
}

TraceId TraceId::fromBytes(std::string_view bytes) {
  if (bytes.size() != 16) return {};
  return TraceId{readBigEndian(bytes.substr(0, 8)), readBigEndian(bytes.substr(8, 8))};
}

std::string TraceId::hex() const { return hex16(high) + hex16(low); }

std::string TraceId::bytes() const {
  std::string out;
  out.reserve(16);
  appendBigEndian(out, high);
  appendBigEndian(out, low);
  return out;
}

SpanId SpanId::random() {
  SpanId id;
  while (!id.isValid()) id.value = randomWord();
  return id;
}

SpanId SpanId::fromHex(std::string_view text, std::size_t offset) {
  if (offset > text.size() || text.size() - offset < 16) return {};
  auto value = readHex16(text.substr(offset, 16));
  return value ? SpanId{*value} : SpanId{};
}

SpanId SpanId::fromBytes(std::string_view bytes) {
  if (bytes.size() != 8) return {};
  return SpanId{readBigEndian(bytes)};
}

std::string SpanId::hex() const { return hex16(value); }

std::string SpanId::bytes() const {
  std::string out;
  out.reserve(8);
  appendBigEndian(out, value);
  return out;
}

// Keys: lowercase letters, digits and _ - * /, starting with a letter or digit, at most 256
// characters, with at most one "@" separating a tenant (241) from a system id (14).
bool TraceState::isValidKey(std::string_view key) {
  if (key.empty() || key.size() > 256) return false;
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '*' || c == '/';
  };
  auto at = key.find('@');
  if (at == std::string_view::npos) {
    if (!((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9'))) return false;
    return std::all_of(key.begin(), key.end(), allowed);
  }
  std::string_view tenant = key.substr(0, at);
  std::string_view system = key.substr(at + 1);
  if (tenant.empty() || tenant.size() > 241 || system.empty() || system.size() > 14) return false;
  if (!(system[0] >= 'a' && system[0] <= 'z')) return false;
  return std::all_of(tenant.begin(), tenant.end(), allowed) && std::all_of(system.begin(), system.end(), allowed);
}

// Values: 1 to 256 printable ASCII characters except "," and "=", not ending in a space.
bool TraceState::isValidValue(std::string_view value) {
  if (value.empty() || value.size() > 256 || value.back() == ' ') return false;
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != ',' && c != '='; });
}

TraceState TraceState::fromHeader(std::string_view header) {
  TraceState state;
  while (!header.empty() && state.entries_.size() < MaxEntries) {
    auto comma = header.find(',');
    std::string_view member = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!member.empty() && (member.front() == ' ' || member.front() == '\t')) member.remove_prefix(1);
    while (!member.empty() && (member.back() == ' ' || member.back() == '\t')) member.remove_suffix(1);
    auto eq = member.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(member.substr(0, eq));
    std::string value(member.substr(eq + 1));
    if (!isValidKey(key) || !isValidValue(value) || state.get(key)) continue;
    state.entries_.emplace_back(std::move(key), std::move(value));
  }
  return state;
}

std::string TraceState::toHeader() const {
  std::string out;
  for (const auto& [key, value] : entries_) {
    if (!out.empty()) out.push_back(',');
    out += key;
    out.push_back('=');
    out += value;
  }
  return out;
}

std::optional<std::string> TraceState::get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

TraceState TraceState::setting(const std::string& key, const std::string& value) const {
  if (!isValidKey(key) || !isValidValue(value)) return *this;
  TraceState result = removing(key);
  result.entries_.insert(result.entries_.begin(), {key, value});
  if (result.entries_.size() > MaxEntries) result.entries_.pop_back();
  return result;
}

TraceState TraceState::removing(std::string_view key) const {
  TraceState result = *this;
  std::erase_if(result.entries_, [&](const auto& entry) { return entry.first == key; });
  return result;
}

}  // namespace ztk::platform::otel
