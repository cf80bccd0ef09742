#include "Done/Url.h"

#include <algorithm>
#include <array>
#include <locale>
#include <optional>
#include <utility>

namespace ztk::done {

namespace {

// Character classes, one bit each, looked up once per byte. Bytes of 128 and above are in no class.
enum : std::uint8_t {
  kUserInfo = 1 << 0,    // basic, ":" and "%"
  kRegName = 1 << 1,     // basic
  kFuture = 1 << 2,      // basic and ":"
  kPath = 1 << 3,        // basic, ":", "@", "/" and "%"
  kQuery = 1 << 4,       // basic, ":", "@", "/", "?" and "%" (also the fragment's class)
  kIPv6 = 1 << 5,        // hexadecimal digits, ":" and "."
  kSchemeTail = 1 << 6,  // letters, digits, "+", "-" and "."
  kIPv4 = 1 << 7,        // digits and "."
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  constexpr std::string_view digits = "0123456789";
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::uint8_t basic = kUserInfo | kRegName | kFuture | kPath | kQuery;
  add(digits, basic | kSchemeTail | kIPv6 | kIPv4);
  add(letters, basic | kSchemeTail);
  add("abcdefABCDEF", kIPv6);
  add("-._~!$&'()*+,;=", basic);
  add(":", kUserInfo | kFuture | kPath | kQuery | kIPv6);
  add("%", kUserInfo | kPath | kQuery);
  add("@/", kPath | kQuery);
  add("?", kQuery);
  add("+-.", kSchemeTail);
  add(".", kIPv6 | kIPv4);
  return table;
}

constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

// Delimiter sets the parser searches for, one bit each, so a search is one lookup per byte.
enum : std::uint8_t {
  kEndOfScheme = 1 << 0,     // ":", "/", "?", "#"
  kEndOfAuthority = 1 << 1,  // "/", "?", "#"
  kEndOfPath = 1 << 2,       // "?", "#"
  kEndOfKey = 1 << 3,        // "=", ";", "&"
  kEndOfValue = 1 << 4,      // ";", "&"
  kEscape = 1 << 5,          // "%"
  kEscapeOrPlus = 1 << 6,    // "%", "+"
};

constexpr std::array<std::uint8_t, 256> makeDelimiters() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  add(":/?#", kEndOfScheme);
  add("/?#", kEndOfAuthority);
  add("?#", kEndOfPath);
  add("=;&", kEndOfKey);
  add(";&", kEndOfValue);
  add("%", kEscape | kEscapeOrPlus);
  add("+", kEscapeOrPlus);
  return table;
}

constexpr std::array<std::uint8_t, 256> kDelimiters = makeDelimiters();

// The position of the first byte at or after from that belongs to the set, or npos.
std::size_t findAny(std::string_view text, std::uint8_t set, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (kDelimiters[static_cast<unsigned char>(text[i])] & set) return i;
  }
  return std::string_view::npos;
}

bool allIn(std::string_view text, std::uint8_t cls) {
  return std::all_of(text.begin(), text.end(),
                     [cls](char c) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isScheme(std::string_view text) {
  return !text.empty() && isAsciiLetter(text.front()) && allIn(text.substr(1), kSchemeTail);
}

// Lower-cases through the classic locale's character-type facet, which maps "A"-"Z" alone and
// takes each byte as it is (no conversion through int, so no byte is ever negative there).
std::string lowerClassic(std::string_view text) {
  static const auto& facet = std::use_facet<std::ctype<char>>(std::locale::classic());
  std::string out(text);
  facet.tolower(out.data(), out.data() + out.size());
  return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  const std::uint8_t special = plusIsSpace ? kEscapeOrPlus : kEscape;
  std::size_t next = findAny(text, special);
  if (next == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (; next != std::string_view::npos; next = findAny(text, special, copied)) {
    out.append(text, copied, next - copied);  // the plain run before the escape or "+"
    if (text[next] == '+') {
      out.push_back(' ');
      copied = next + 1;
      continue;
    }
    int high = next + 1 < text.size() ? hexValue(text[next + 1]) : -1;
    int low = next + 2 < text.size() ? hexValue(text[next + 2]) : -1;
    if (high < 0 || low < 0) throw Url::parse_error("Invalid percent encoding");
    out.push_back(static_cast<char>(high * 16 + low));
    copied = next + 3;
  }
  out.append(text, copied);
  return out;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// "<what> in '<text>' is invalid", built only once a check has failed.
Url::parse_error invalidIn(std::string_view text, std::string_view what) {
  return Url::parse_error(std::string(what) + " in " + quoted(text) + " is invalid");
}

}  // namespace

Url::Url(std::string url) : url_(std::move(url)) {}

void Url::ensureParsed() {
  if (!parsed_) parse_url();
}

const std::string& Url::scheme() {
  ensureParsed();
  return scheme_;
}
const std::string& Url::user_info() {
  ensureParsed();
  return user_info_;
}
const std::string& Url::host() {
  ensureParsed();
  return host_;
}
const std::string& Url::port() {
  ensureParsed();
  return port_;
}
const std::string& Url::path() {
  ensureParsed();
  return path_;
}
const std::vector<Url::KeyVal>& Url::query() {
  ensureParsed();
  return query_;
}
const std::string& Url::fragment() {
  ensureParsed();
  return fragment_;
}
std::int8_t Url::ip_version() {
  ensureParsed();
  return ip_version_;
}

bool Url::is_ipv6(std::string_view text) { return text.size() >= 2 && text.size() <= 254 && allIn(text, kIPv6); }

bool Url::is_port(std::string_view text) {
  // At most five digits, so the value is computed without overflow and a long run of digits
  // is rejected here rather than by a conversion that throws something else.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  if (text.size() > 1 && text.front() == '0') return false;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value < 65536;
}

std::string Url::decode(std::string_view text) { return percentDecode(text, false); }

std::string Url::decode_plus(std::string_view text) { return percentDecode(text, true); }

std::string Url::normalize_reg_name(std::string_view text) { return lowerClassic(text); }

std::string Url::normalize_IPv6(std::string_view text) {
  std::string_view named = text;
  if (named.ends_with(':')) named.remove_suffix(1);
  auto invalid = [named]() { return parse_error("IPv6 [" + std::string(named) + "] is invalid"); };

  if (!is_ipv6(text)) throw invalid();
  if (text == "::") return std::string(text);
  if (std::count(text.begin(), text.end(), ':') >= 10) throw invalid();

  std::string_view rest = text;
  if (rest.starts_with(':')) rest.remove_prefix(1);
  if (rest.ends_with(':')) rest.remove_suffix(1);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t colon = rest.find(':', start);
    pieces.push_back(rest.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }

  // A last piece of six bytes or more is an IPv4 tail, kept as written, in place of two groups.
  std::string_view tail;
  std::size_t expected = 8;
  if (pieces.back().size() >= 6) {
    tail = pieces.back();
    pieces.pop_back();
    expected = 6;
  }

  std::vector<std::uint16_t> groups;
  std::optional<std::size_t> gapAt;
  for (std::string_view piece : pieces) {
    if (piece.empty()) {
      if (gapAt) throw invalid();  // a second "::"
      gapAt = groups.size();
      continue;
    }
    // A group is one to four hexadecimal digits; anything longer or holding a "." cannot be a
    // 16-bit group and is rejected instead of being truncated or overflowing.
    if (piece.size() > 4) throw invalid();
    unsigned value = 0;
    for (char c : piece) {
      int digit = hexValue(c);
      if (digit < 0) throw invalid();
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
  }
  if (groups.size() > expected) throw invalid();
  if (groups.size() < expected) {
    if (!gapAt) throw invalid();
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(*gapAt), expected - groups.size(), 0);
  }

  // The longest run of two or more zero groups, the first of equally long ones, becomes "::".
  std::size_t runStart = groups.size();
  std::size_t runLength = 1;
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < groups.size() && groups[j] == 0) ++j;
    if (j - i > runLength) {
      runStart = i;
      runLength = j - i;
    }
    i = j;
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  auto separate = [&out]() {
    if (!out.empty() && out.back() != ':') out.push_back(':');
  };
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == runStart) {
      out += "::";
      i += runLength - 1;
      continue;
    }
    separate();
    unsigned value = groups[i];
    char digits[4];
    int count = 0;
    do {
      digits[count++] = kHex[value & 0xF];
      value >>= 4;
    } while (value != 0);
    while (count > 0) out.push_back(digits[--count]);
  }
  // The tail follows a group after one ":", and directly after a "::" that ends the groups, so
  // that "::1.2.3.4" keeps its form instead of gaining a third colon.
  if (!tail.empty()) {
    separate();
    out += tail;
  }
  return out;
}

std::string Url::normalize_path(std::string_view text) {
  // Without any "." or empty inner segment there is nothing to remove.
  if (text.find('.') == std::string_view::npos && text.find("//") == std::string_view::npos) {
    return std::string(text);
  }
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) break;
    std::string_view segment = text.substr(start, slash - start);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = slash + 1;
  }
  std::string_view last = text.substr(start);
  if (last == "..") {
    if (!kept.empty()) kept.pop_back();
  } else if (last == ".") {
    kept.push_back({});
  } else {
    kept.push_back(last);
  }

  std::string out;
  out.reserve(text.size());
  if (text.front() == '/') out.push_back('/');
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += kept[i];
  }
  return out;
}

void Url::parse_url() {
  const std::string_view text = url_;
  if (text.empty()) {
    scheme_.clear();
    user_info_.clear();
    host_.clear();
    port_.clear();
    path_.clear();
    query_.clear();
    fragment_.clear();
    ip_version_ = -1;
    parsed_ = true;
    return;
  }
  if (text.size() > kMaxLength) throw parse_error("URI is longer than 8000 characters");
  constexpr auto npos = std::string_view::npos;

  // Scheme: the text before a ":" that comes before any "/", "?" or "#".
  std::string_view rawScheme;
  std::string_view rest = text;
  std::size_t first = findAny(text, kEndOfScheme);
  if (first != npos && text[first] == ':') {
    rawScheme = text.substr(0, first);
    if (!isScheme(rawScheme)) throw invalidIn(text, "Scheme");
    rest = text.substr(first + 1);
  }

  // Authority: after "//" up to the next "/", "?" or "#".
  std::string_view rawUserInfo;
  std::string_view rawHost;
  std::string_view portText;
  std::int8_t ipVersion = -1;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = findAny(rest, kEndOfAuthority);
    std::string_view authority = rest.substr(0, end);
    rest = end == npos ? std::string_view{} : rest.substr(end);

    std::string_view hostAndPort = authority;
    if (std::size_t at = authority.find('@'); at != npos) {
      rawUserInfo = authority.substr(0, at);
      if (!allIn(rawUserInfo, kUserInfo)) throw invalidIn(text, "User info");
      hostAndPort = authority.substr(at + 1);
    }

    std::optional<std::string_view> rawPort;
    if (hostAndPort.starts_with('[')) {
      std::size_t close = hostAndPort.find(']');
      if (close == npos) throw parse_error("Missing ] in " + quoted(text));
      std::string_view inside = hostAndPort.substr(1, close - 1);
      if (inside.starts_with('v')) {
        // Future form: "v", one hexadecimal version digit, ".", then the address itself.
        if (inside.size() < 3 || hexValue(inside[1]) < 0 || inside[2] != '.' || !allIn(inside.substr(3), kFuture)) {
          throw invalidIn(text, "Host address");
        }
        rawHost = inside.substr(3);
        ipVersion = static_cast<std::int8_t>(hexValue(inside[1]));
      } else {
        if (!is_ipv6(inside)) throw invalidIn(text, "Host address");
        rawHost = inside;
        ipVersion = 6;
      }
      // Only a ":" right after the "]" starts a port; anything else up to the end is ignored.
      std::string_view after = hostAndPort.substr(close + 1);
      if (after.starts_with(':')) rawPort = after.substr(1);
    } else {
      std::size_t colon = hostAndPort.find(':');
      rawHost = hostAndPort.substr(0, colon);
      if (rawHost.size() >= 7 && rawHost.size() <= 254 && allIn(rawHost, kIPv4)) {
        ipVersion = 4;
      } else if (allIn(rawHost, kRegName)) {
        ipVersion = 0;
      } else {
        throw invalidIn(text, "Host address");
      }
      if (colon != npos) rawPort = hostAndPort.substr(colon + 1);
    }
    if (rawPort && !is_port(*rawPort)) throw invalidIn(text, "Port " + quoted(*rawPort));
    if (rawPort) portText = *rawPort;
  }

  // Path up to the first "?" or "#"; the query up to the next "#"; the fragment to the end.
  std::size_t pathEnd = findAny(rest, kEndOfPath);
  std::string_view rawPath = rest.substr(0, pathEnd);
  std::string_view rawQuery;
  std::string_view rawFragment;
  if (pathEnd != npos) {
    std::string_view after = rest.substr(pathEnd + 1);
    if (rest[pathEnd] == '?') {
      std::size_t hash = after.find('#');
      rawQuery = after.substr(0, hash);
      if (hash != npos) rawFragment = after.substr(hash + 1);
    } else {
      rawFragment = after;
    }
  }
  if (!allIn(rawPath, kPath)) throw invalidIn(text, "Path " + quoted(rawPath));
  if (!allIn(rawFragment, kQuery)) throw invalidIn(text, "Fragment " + quoted(rawFragment));

  // Results, decoded and normalised in this order so that the first failure wins.
  std::string scheme = lowerClassic(rawScheme);
  std::string userInfo = decode(rawUserInfo);
  std::string host(rawHost);  // no accepted host form holds "%", so decoding would change nothing
  if (ipVersion == 6) {
    host = normalize_IPv6(host);
  } else if (ipVersion == 0) {
    host = normalize_reg_name(host);
  }
  std::string path = normalize_path(decode(rawPath));

  std::vector<KeyVal> query;
  if (!rawQuery.empty()) {
    for (std::size_t start = 0;;) {
      std::size_t keyEnd = findAny(rawQuery, kEndOfKey, start);
      std::string_view rawKey = rawQuery.substr(start, keyEnd == npos ? npos : keyEnd - start);
      if (!allIn(rawKey, kQuery)) throw invalidIn(text, "Query key " + quoted(rawKey));
      KeyVal entry{decode_plus(rawKey), {}};
      std::size_t next = keyEnd;
      if (keyEnd != npos && rawQuery[keyEnd] == '=') {
        next = findAny(rawQuery, kEndOfValue, keyEnd + 1);
        std::string_view rawValue = rawQuery.substr(keyEnd + 1, next == npos ? npos : next - keyEnd - 1);
        if (!allIn(rawValue, kQuery)) throw invalidIn(text, "Query value " + quoted(rawValue));
        entry.val = decode_plus(rawValue);
      }
      query.push_back(std::move(entry));
      if (next == npos) break;
      start = next + 1;
    }
  }
  std::string fragment = decode(rawFragment);

  scheme_ = std::move(scheme);
  user_info_ = std::move(userInfo);
  host_ = std::move(host);
  port_ = std::string(portText);
  path_ = std::move(path);
  query_ = std::move(query);
  fragment_ = std::move(fragment);
  ip_version_ = ipVersion;
  parsed_ = true;
}

}  // namespace ztk::done
