#include "Platform/Otel/Propagation.h"

#include <algorithm>

#include "Platform/Otel/Utf8.h"

namespace ztk::platform::otel {

namespace {

std::string_view trimSpace(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The values of a key joined as one HTTP field: "a, b" for a header given twice.
std::optional<std::string> joined(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  std::string out;
  for (const auto& value : values) {
    if (!out.empty()) out += ",";
    out += value;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// Header texts beyond this size are not read: no valid trace state comes near it.
constexpr std::size_t MaxTraceStateBytes = 32 * (256 + 1 + 256) + 31 * 3;
constexpr std::size_t MaxTraceStateMembers = 32;

using baggage::isBaggageOctet;
using baggage::isToken;

// A member's value once decoded: none unless it is all baggage octets. A "%" that does not
// start a full escape is itself a baggage octet and stays; octets that do not make UTF-8
// become U+FFFD, as the W3C rules say.
std::optional<std::string> decodedValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!isBaggageOctet(c)) return std::nullopt;
    int high = -1, low = -1;
    if (c == '%' && i + 2 < text.size()) {
      high = hexValue(text[i + 1]);
      low = hexValue(text[i + 2]);
    }
    if (high < 0 || low < 0) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return utf8::repaired(std::move(out));
}

std::string percentEncoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isBaggageOctet(c) && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> CarrierGetter::get(const TextMapCarrier& carrier, const std::string& key) {
  auto found = carrier.find(key);
  if (found == carrier.end()) return std::nullopt;
  return std::vector<std::string>{found->second};
}

std::optional<SpanContext> W3CTraceContextPropagator::parseTraceParent(std::string_view header) {
  header = trimSpace(header);
  // version "-" trace-id "-" parent-id "-" trace-flags, all lower-case hexadecimal.
  if (header.size() < 55 || header[2] != '-' || header[35] != '-' || header[52] != '-') return std::nullopt;
  std::string_view version = header.substr(0, 2), traceId = header.substr(3, 32), spanId = header.substr(36, 16),
                   flags = header.substr(53, 2);
  if (!isLowerHex(version) || !isLowerHex(traceId) || !isLowerHex(spanId) || !isLowerHex(flags)) return std::nullopt;
  if (version == "ff") return std::nullopt;
  // Version 00 has exactly these fields; a later version may add fields after a "-".
  if (version == "00" ? header.size() != 55 : header.size() > 55 && header[55] != '-') return std::nullopt;
  SpanContext context;
  context.traceId = TraceId::fromHex(traceId);
  context.spanId = SpanId::fromHex(spanId);
  context.traceFlags = TraceFlags{static_cast<std::uint8_t>(hexValue(flags[0]) * 16 + hexValue(flags[1]))};
  // A later version's other flags may mean anything: only the sampled flag is understood.
  if (version != "00") context.traceFlags = TraceFlags{}.withSampled(context.traceFlags.sampled());
  context.remote = true;
  if (!context.isValid()) return std::nullopt;
  return context;
}

std::optional<TraceState> W3CTraceContextPropagator::parseTraceState(std::string_view header) {
  if (header.size() > MaxTraceStateBytes) return std::nullopt;
  TraceState state;
  std::vector<std::pair<std::string, std::string>> members;
  for (std::string_view member : split(header, ',')) {
    member = trimSpace(member);
    if (member.empty()) continue;  // empty members are allowed and carry nothing
    auto eq = member.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key(member.substr(0, eq));
    std::string value(member.substr(eq + 1));
    if (!TraceState::isValidKey(key) || !TraceState::isValidValue(value)) return std::nullopt;
    if (std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == key; })) {
      return std::nullopt;
    }
    members.emplace_back(std::move(key), std::move(value));
    if (members.size() > MaxTraceStateMembers) return std::nullopt;
  }
  // Setting puts an entry in front: set them from the last to keep the order.
  for (auto it = members.rbegin(); it != members.rend(); ++it) state = state.setting(it->first, it->second);
  return state;
}

void W3CTraceContextPropagator::inject(const SpanContext& context, TextMapCarrier& carrier,
                                       TextMapSetter& setter) const {
  if (!context.isValid()) return;
  // Version 00 defines the sampled flag alone; the others must be written as zero.
  const std::string flags = context.traceFlags.sampled() ? "01" : "00";
  setter.set(carrier, TraceParent, "00-" + context.traceId.hex() + "-" + context.spanId.hex() + "-" + flags);
  std::string state = context.traceState.toHeader();
  if (!state.empty()) setter.set(carrier, TraceStateField, state);
}

std::optional<SpanContext> W3CTraceContextPropagator::extract(const TextMapCarrier& carrier,
                                                              TextMapGetter& getter) const {
  auto parents = getter.get(carrier, TraceParent);
  if (!parents || parents->size() != 1) return std::nullopt;
  auto context = parseTraceParent(parents->front());
  if (!context) return std::nullopt;
  if (auto states = getter.get(carrier, TraceStateField)) {
    if (auto header = joined(*states)) {
      if (auto state = parseTraceState(*header)) context->traceState = std::move(*state);
    }
  }
  return context;
}

std::optional<Baggage> W3CBaggagePropagator::parse(std::string_view header) {
  if (header.size() > MaxBytes) return std::nullopt;
  BaggageBuilder builder;
  builder.setNoParent();
  auto members = split(header, ',');
  if (members.size() > MaxMembers) return std::nullopt;
  bool found = false;
  // A member that breaks the format (no "=", a bad key, value or property, or an empty
  // member) is dropped alone: its neighbours still hold.
  for (std::string_view member : members) {
    auto semicolon = member.find(';');
    std::string_view pair = member.substr(0, semicolon);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trimSpace(pair.substr(0, eq)));
    auto value = decodedValue(trimSpace(pair.substr(eq + 1)));
    if (!isToken(key) || !value) continue;
    std::optional<std::string> metadata;
    if (semicolon != std::string_view::npos) {
      std::string_view properties = trimSpace(member.substr(semicolon + 1));
      if (!baggage::isValidMetadata(properties)) continue;
      metadata = std::string(properties);
    }
    builder.put(key, *value, std::move(metadata));
    found = true;
  }
  if (!found) return std::nullopt;
  return *builder.build();
}

std::string W3CBaggagePropagator::format(const Baggage& baggage) {
  std::string header;
  std::size_t members = 0;
  for (const auto& entry : baggage.entries()) {
    if (!isToken(entry.key)) continue;
    std::string member = entry.key + "=" + percentEncoded(entry.value);
    if (entry.metadata && baggage::isValidMetadata(*entry.metadata)) member += ";" + *entry.metadata;
    std::size_t size = header.size() + (header.empty() ? 0 : 1) + member.size();
    // Whole members or none: a member that does not fit is left out.
    if (size > MaxBytes || members == MaxMembers) continue;
    if (!header.empty()) header += ",";
    header += member;
    ++members;
  }
  return header;
}

void W3CBaggagePropagator::inject(const Baggage& baggage, TextMapCarrier& carrier, TextMapSetter& setter) const {
  std::string header = format(baggage);
  if (!header.empty()) setter.set(carrier, Header, header);
}

std::shared_ptr<const Baggage> W3CBaggagePropagator::extract(const TextMapCarrier& carrier,
                                                             TextMapGetter& getter) const {
  auto values = getter.get(carrier, Header);
  if (!values) return nullptr;
  auto header = joined(*values);
  if (!header) return nullptr;
  auto baggage = parse(*header);
  if (!baggage) return nullptr;
  return std::make_shared<const Baggage>(std::move(*baggage));
}

std::set<std::string> MultiTextMapPropagator::fields() const {
  std::set<std::string> all;
  for (const auto& propagator : propagators_) {
    if (!propagator) continue;
    auto more = propagator->fields();
    all.insert(more.begin(), more.end());
  }
  return all;
}

void MultiTextMapPropagator::inject(const SpanContext& context, TextMapCarrier& carrier, TextMapSetter& setter) const {
  for (const auto& propagator : propagators_) {
    if (propagator) propagator->inject(context, carrier, setter);
  }
}

std::optional<SpanContext> MultiTextMapPropagator::extract(const TextMapCarrier& carrier, TextMapGetter& getter) const {
  std::optional<SpanContext> found;
  for (const auto& propagator : propagators_) {
    if (!propagator) continue;
    if (auto context = propagator->extract(carrier, getter)) found = std::move(context);
  }
  return found;
}

}  // namespace ztk::platform::otel
