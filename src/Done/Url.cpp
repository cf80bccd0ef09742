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

// The query and fragment class without "%", so that the scanning loop stops at every escape:
// 1 for a byte of the class, 3 for the entry separators "&" and ";", 0 for any other byte.
constexpr std::array<std::uint8_t, 256> makePlainQuery() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = (kClasses[c] & kQuery) != 0 && c != '%';
  table['&'] = table[';'] = 3;
  return table;
}

constexpr std::array<std::uint8_t, 256> kPlainQuery = makePlainQuery();

// Delimiter sets the parser searches for, one bit each, so a search is one lookup per byte.
enum : std::uint8_t {
  kEndOfScheme = 1 << 0,     // ":", "/", "?", "#"
  kEndOfAuthority = 1 << 1,  // "/", "?", "#"
  kEndOfPath = 1 << 2,       // "?", "#"
  kEndOfEntry = 1 << 3,      // "&", ";"
  kEscape = 1 << 4,          // "%"
  kEscapeOrPlus = 1 << 5,    // "%", "+"
  kEquals = 1 << 6,          // "="
};

constexpr std::array<std::uint8_t, 256> makeDelimiters() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  add(":/?#", kEndOfScheme);
  add("/?#", kEndOfAuthority);
  add("?#", kEndOfPath);
  add("&;", kEndOfEntry);
  add("%", kEscape | kEscapeOrPlus);
  add("+", kEscapeOrPlus);
  add("=", kEquals);
  return table;
}

constexpr std::array<std::uint8_t, 256> kDelimiters = makeDelimiters();

// The position of the first byte at or after `from` that belongs to the set, or the text's size.
std::size_t findAny(std::string_view text, std::uint8_t set, std::size_t from = 0) {
  std::size_t i = from;
  while (i < text.size() && !(kDelimiters[static_cast<unsigned char>(text[i])] & set)) ++i;
  return i;
}

// The value of each hexadecimal digit, -1 for every other byte.
constexpr std::array<std::int8_t, 256> makeHexValues() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = -1;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return table;
}

constexpr std::array<std::int8_t, 256> kHexValues = makeHexValues();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

bool allIn(std::string_view text, std::uint8_t cls) {
  return std::all_of(text.begin(), text.end(),
                     [cls](char c) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; });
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

// Whether the "%" at `at` starts an escape: two hexadecimal digits follow.
bool isEscapeAt(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0;
}

// Whether every "%" of the text starts an escape.
bool escapesAreComplete(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (!isEscapeAt(text, at)) return false;
  }
  return true;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  const std::size_t next = findAny(text, plusIsSpace ? kEscapeOrPlus : kEscape);
  if (next == text.size()) return std::string(text);
  std::string out(text.size(), '\0');
  char* to = out.data();
  text.copy(to, next);
  to += next;
  for (std::size_t i = next; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (!isEscapeAt(text, i)) throw Url::parse_error("Invalid percent encoding");
      *to++ = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      *to++ = plusIsSpace && c == '+' ? ' ' : c;
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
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

template <class T, class Make>
const T& Url::built(std::uint8_t bit, T& field, Make make) {
  ensureParsed();
  if (!(built_ & bit)) {
    field = make();
    built_ |= bit;
  }
  return field;
}

namespace {

// One bit of Url::built_ per component.
enum : std::uint8_t {
  kSchemeBuilt = 1 << 0,
  kUserInfoBuilt = 1 << 1,
  kHostBuilt = 1 << 2,
  kPortBuilt = 1 << 3,
  kPathBuilt = 1 << 4,
  kQueryBuilt = 1 << 5,
  kFragmentBuilt = 1 << 6,
};

// Whether removing dot segments can change the path: it holds an empty inner segment, or a
// segment that is "." or "..".
bool hasDotOrEmptySegment(std::string_view path) {
  if (path.find("//") != std::string_view::npos) return true;
  if (path.find('.') == std::string_view::npos) return false;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

const std::string& Url::scheme() {
  return built(kSchemeBuilt, scheme_, [this] { return lowerClassic(raw(schemeAt_)); });
}
const std::string& Url::user_info() {
  return built(kUserInfoBuilt, user_info_, [this] { return decode(raw(userInfoAt_)); });
}
const std::string& Url::host() {
  // An IPv6 host is normalised while parsing, since that can fail; other hosts are built here.
  return built(kHostBuilt, host_,
               [this] { return ip_version_ == 0 ? normalize_reg_name(raw(hostAt_)) : std::string(raw(hostAt_)); });
}
const std::string& Url::port() {
  return built(kPortBuilt, port_, [this] { return std::string(raw(portAt_)); });
}
const std::string& Url::path() {
  return built(kPathBuilt, path_, [this] {
    std::string decoded = decode(raw(pathAt_));
    if (hasDotOrEmptySegment(decoded)) return normalize_path(decoded);
    return decoded;
  });
}
const std::vector<Url::KeyVal>& Url::query() {
  // Every key and value was checked while parsing; here they are only split and decoded.
  return built(kQueryBuilt, query_, [this] {
    const std::string_view text = raw(queryAt_);
    std::vector<KeyVal> entries;
    if (text.empty()) return entries;
    entries.reserve(queryEntries_);
    auto piece = [text](std::size_t begin, std::size_t end, bool coded) {
      const std::string_view part = text.substr(begin, end - begin);
      return coded ? decode_plus(part) : std::string(part);
    };
    for (std::size_t start = 0;;) {
      // One walk to the entry's end, noting its first "=" and which side has escapes or "+".
      std::size_t equals = std::string_view::npos;
      bool keyCoded = false;
      bool valueCoded = false;
      std::size_t end = start;
      for (; end < text.size(); ++end) {
        const std::uint8_t kind = kDelimiters[static_cast<unsigned char>(text[end])];
        if (kind == 0) continue;
        if (kind & kEndOfEntry) break;
        if ((kind & kEquals) && equals == std::string_view::npos) {
          equals = end;
        } else if (kind & kEscapeOrPlus) {
          (equals == std::string_view::npos ? keyCoded : valueCoded) = true;
        }
      }
      if (equals == std::string_view::npos) {
        entries.push_back({piece(start, end, keyCoded), {}});
      } else {
        entries.push_back({piece(start, equals, keyCoded), piece(equals + 1, end, valueCoded)});
      }
      if (end == text.size()) return entries;
      start = end + 1;
    }
  });
}
const std::string& Url::fragment() {
  return built(kFragmentBuilt, fragment_, [this] { return decode(raw(fragmentAt_)); });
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
  if (!hasDotOrEmptySegment(text)) return std::string(text);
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

namespace {

// Checks a query's entries one by one, in order, and throws the first failure: a key or value
// holding a character outside the query class, or an incomplete escape. Called only for a query
// whose single scan found something wrong.
[[noreturn]] void rejectQuery(std::string_view text, std::string_view query) {
  for (std::size_t start = 0;;) {
    const std::size_t end = findAny(query, kEndOfEntry, start);
    const std::string_view entry = query.substr(start, end - start);
    const std::size_t equals = entry.find('=');
    const std::string_view key = entry.substr(0, equals);
    if (!allIn(key, kQuery)) throw invalidIn(text, "Query key " + quoted(key));
    if (!escapesAreComplete(key)) throw Url::parse_error("Invalid percent encoding");
    if (equals != std::string_view::npos) {
      const std::string_view value = entry.substr(equals + 1);
      if (!allIn(value, kQuery)) throw invalidIn(text, "Query value " + quoted(value));
      if (!escapesAreComplete(value)) throw Url::parse_error("Invalid percent encoding");
    }
    if (end == query.size()) break;
    start = end + 1;
  }
  throw std::logic_error("a query found wrong checks out entry by entry");
}

// Scans a query or fragment from `from` for one of the class: up to the first "#" (when
// `hashEnds`) or the end. Tells where it ended, whether every byte was of the class and every
// "%" began an escape.
struct Scan {
  std::size_t end;
  bool clean;
  std::size_t separators;  // "&" and ";"
};

Scan scanQueryClass(std::string_view text, std::size_t from, bool hashEnds) {
  bool clean = true;
  std::size_t separators = 0;
  std::size_t i = from;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (const std::uint8_t plain = kPlainQuery[static_cast<unsigned char>(c)]) {
      separators += plain >> 1;
      ++i;
    } else if (c == '%') {
      if (isEscapeAt(text, i)) {
        i += 3;
      } else {
        clean = false;
        ++i;
      }
    } else if (c == '#' && hashEnds) {
      break;
    } else {
      clean = false;
      ++i;
    }
  }
  return {i, clean, separators};
}

}  // namespace

void Url::parse_url() {
  const std::string_view text = url_;
  if (text.size() > kMaxLength) throw parse_error("URI is longer than 8000 characters");
  constexpr auto npos = std::string_view::npos;
  const std::size_t n = text.size();
  auto range = [](std::size_t begin, std::size_t end) {
    return Range{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)};
  };

  // Scheme: the text before a ":" that comes before any "/", "?" or "#". Scheme characters
  // are skipped first; a ":" found later, before those three, is a bad scheme.
  Range schemeAt;
  std::size_t at = 0;
  while (at < n && (classOf(text[at]) & kSchemeTail)) ++at;
  const std::size_t first = findAny(text, kEndOfScheme, at);
  if (first < n && text[first] == ':') {
    if (first != at || !isScheme(text.substr(0, first))) throw invalidIn(text, "Scheme");
    schemeAt = range(0, first);
    at = first + 1;
  } else {
    at = 0;
  }

  // Authority: after "//" up to the next "/", "?" or "#".
  Range userInfoAt;
  Range hostAt;
  Range portAt;
  std::int8_t ipVersion = -1;
  if (text.substr(at, 2) == "//") {
    const std::size_t begin = at + 2;
    const std::size_t end = findAny(text, kEndOfAuthority, begin);
    at = end;
    const std::string_view authority = text.substr(begin, end - begin);

    std::size_t hostBegin = 0;
    if (std::size_t sign = authority.find('@'); sign != npos) {
      if (!allIn(authority.substr(0, sign), kUserInfo)) throw invalidIn(text, "User info");
      userInfoAt = range(begin, begin + sign);
      hostBegin = sign + 1;
    }
    const std::string_view hostAndPort = authority.substr(hostBegin);
    const std::size_t hostAndPortAt = begin + hostBegin;

    std::size_t portFrom = npos;  // offset in hostAndPort of the port's first character
    if (hostAndPort.starts_with('[')) {
      const std::size_t close = hostAndPort.find(']');
      if (close == npos) throw parse_error("Missing ] in " + quoted(text));
      const std::string_view inside = hostAndPort.substr(1, close - 1);
      if (inside.starts_with('v')) {
        // Future form: "v", one hexadecimal version digit, ".", then the address itself.
        if (inside.size() < 3 || hexValue(inside[1]) < 0 || inside[2] != '.' || !allIn(inside.substr(3), kFuture)) {
          throw invalidIn(text, "Host address");
        }
        hostAt = range(hostAndPortAt + 4, hostAndPortAt + close);
        ipVersion = static_cast<std::int8_t>(hexValue(inside[1]));
      } else {
        if (!is_ipv6(inside)) throw invalidIn(text, "Host address");
        hostAt = range(hostAndPortAt + 1, hostAndPortAt + close);
        ipVersion = 6;
      }
      // Only a ":" right after the "]" starts a port; anything else up to the end is ignored.
      if (close + 1 < hostAndPort.size() && hostAndPort[close + 1] == ':') portFrom = close + 2;
    } else {
      const std::size_t colon = hostAndPort.find(':');
      const std::string_view host = hostAndPort.substr(0, colon);
      if (host.size() >= 7 && host.size() <= 254 && allIn(host, kIPv4)) {
        ipVersion = 4;
      } else if (allIn(host, kRegName)) {
        ipVersion = 0;
      } else {
        throw invalidIn(text, "Host address");
      }
      hostAt = range(hostAndPortAt, hostAndPortAt + host.size());
      if (colon != npos) portFrom = colon + 1;
    }
    if (portFrom != npos) {
      const std::string_view port = hostAndPort.substr(portFrom);
      if (!is_port(port)) throw invalidIn(text, "Port " + quoted(port));
      portAt = range(hostAndPortAt + portFrom, end);
    }
  }

  // Path up to the first "?" or "#", every byte of the path class.
  const std::size_t pathBegin = at;
  while (at < n && (classOf(text[at]) & kPath)) ++at;
  if (at < n && text[at] != '?' && text[at] != '#') {
    const std::size_t end = findAny(text, kEndOfPath, at);
    throw invalidIn(text, "Path " + quoted(text.substr(pathBegin, end - pathBegin)));
  }
  const Range pathAt = range(pathBegin, at);

  // The query up to the next "#"; its entries are checked below, after the fragment.
  Range queryAt;
  bool queryClean = true;
  std::size_t queryEntries = 0;
  if (at < n && text[at] == '?') {
    const Scan scan = scanQueryClass(text, at + 1, true);
    queryAt = range(at + 1, scan.end);
    queryClean = scan.clean;
    queryEntries = scan.end > at + 1 ? scan.separators + 1 : 0;
    at = scan.end;
  }

  // The fragment to the end: a character outside the class fails now, an incomplete escape
  // only when the fragment is decoded, last.
  Range fragmentAt;
  if (at < n) {  // text[at] is "#"
    fragmentAt = range(at + 1, n);
    const std::string_view fragment = raw(fragmentAt);
    if (!allIn(fragment, kQuery)) throw invalidIn(text, "Fragment " + quoted(fragment));
  }

  // Results, in this order so that the first failure wins: user info, host, path, query and
  // fragment decoding. Texts that cannot fail are built on their first read.
  if (!escapesAreComplete(raw(userInfoAt))) throw parse_error("Invalid percent encoding");
  std::string ipv6Host;
  if (ipVersion == 6) ipv6Host = normalize_IPv6(raw(hostAt));
  if (!escapesAreComplete(raw(pathAt))) throw parse_error("Invalid percent encoding");
  if (!queryClean) rejectQuery(text, raw(queryAt));
  if (!escapesAreComplete(raw(fragmentAt))) throw parse_error("Invalid percent encoding");

  schemeAt_ = schemeAt;
  userInfoAt_ = userInfoAt;
  hostAt_ = hostAt;
  portAt_ = portAt;
  pathAt_ = pathAt;
  queryAt_ = queryAt;
  queryEntries_ = static_cast<std::uint16_t>(queryEntries);
  fragmentAt_ = fragmentAt;
  ip_version_ = ipVersion;
  built_ = 0;
  if (ipVersion == 6) {
    host_ = std::move(ipv6Host);
    built_ = kHostBuilt;
  }
  parsed_ = true;
}

}  // namespace ztk::done
