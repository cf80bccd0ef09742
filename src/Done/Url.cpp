#include "Done/Url.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// Sixteen bytes of a text at a time, as a GCC/clang vector: each test below compares every
// byte at once and gives one bit per byte, so that a scan steps over a run of ordinary bytes
// a block at a time and stops only where a byte asks for work.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlockSize = sizeof(Block);

Block loadBlock(const char* p) {
  Block block;
  std::memcpy(&block, p, kBlockSize);
  return block;
}

// One bit per byte of a test's result (a vector of 16 bytes that are all ones or all zeros,
// as comparing blocks gives), the first byte in the lowest bit.
template <class Test>
std::uint32_t bitsOf(Test test) {
  static_assert(sizeof(Test) == kBlockSize);
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(test)));
#else
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) bits |= static_cast<std::uint32_t>(test[i] & 1u) << i;
  return bits;
#endif
}

// The bits of the first `count` bytes of a block.
std::uint32_t firstBytes(std::size_t count) { return count >= kBlockSize ? 0xFFFFu : (std::uint32_t{1} << count) - 1; }

// The test's bits for the bytes of `text` from `at` on (at most 16 of them, the byte at `at` in
// the lowest bit). Near the end it reads the text's last block and shifts its bits, so it never
// reads outside the text.
template <class Test>
[[gnu::always_inline]] inline std::uint32_t bitsAt(std::string_view text, std::size_t at, Test test) {
  const std::size_t n = text.size();
  if (at + kBlockSize <= n) return bitsOf(test(loadBlock(text.data() + at)));
  if (n >= kBlockSize) return bitsOf(test(loadBlock(text.data() + n - kBlockSize))) >> (at + kBlockSize - n);
  Block block{};
  std::memcpy(&block, text.data(), n);
  return (bitsOf(test(block)) & firstBytes(n)) >> at;
}

// Calls `visit(at, bits)` for each block of `text` from `from` to before `end`, until it returns
// true, and tells whether it did. `bits(test)` gives the test's bits for the block's bytes before
// `end`. Blocks that lie wholly before `end` are read in place, and only the last one through
// bitsAt: its bounds checks and mask on every block cost about 4% of the instructions of parsing
// an address and reading all its parts.
template <class Visit>
[[gnu::always_inline]] inline bool forEachBlock(std::string_view text, std::size_t from, std::size_t end, Visit visit) {
  std::size_t at = from;
  for (; at + kBlockSize <= end; at += kBlockSize) {
    const Block block = loadBlock(text.data() + at);
    if (visit(at, [block](auto test) { return bitsOf(test(block)); })) return true;
  }
  if (at >= end) return false;
  const std::uint32_t mine = firstBytes(end - at);
  return visit(at, [text, at, mine](auto test) { return bitsAt(text, at, test) & mine; });
}

// Letters, digits, "-", ".", "_", "~" and "/": bytes of every class that the block scans
// check, and most bytes of an address. A scan steps over runs of them a block at a time and
// looks up each other byte in the class table. (The registered-name class lacks "/", which ends
// an authority, so no host holds one.) Written once for a byte and for a block, where it
// compares every byte at once; the assertion below holds the byte form to the class table.
template <class T>
constexpr auto plain(T c) {
  // "-", "." and "/" come right before the digits: one range holds all thirteen.
  return (static_cast<T>((c | 0x20) - 'a') < 26) | (static_cast<T>(c - '-') < 13) | (c == '_') | (c == '~');
}

constexpr bool plainBytesAreInEveryClass() {
  for (int c = 0; c < 256; ++c) {
    if (!plain(static_cast<unsigned char>(c))) continue;
    if (!(kClasses[c] & kQuery) || !(kClasses[c] & kPath)) return false;
    if (c != '/' && !(kClasses[c] & kRegName)) return false;
  }
  return true;
}
static_assert(plainBytesAreInEveryClass());

// The bytes that are not plain, as a test for bitsAt and forEachBlock.
constexpr auto notPlain = [](Block b) { return plain(b) == 0; };

// The position of the first byte of `text` from `from` to before `end` that is outside the
// class `cls`, or `end`.
std::size_t findOutside(std::string_view text, std::size_t from, std::size_t end, std::uint8_t cls) {
  std::size_t found = end;
  forEachBlock(text, from, end, [&](std::size_t at, auto bitsOf) {
    for (std::uint32_t bits = bitsOf(notPlain); bits != 0; bits &= bits - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(bits));
      if (!(classOf(text[i]) & cls)) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Scans an authority from `from` to the first "/", "?" or "#" or the end of the text, in one
// pass rather than one search for each of those bytes. Tells where it ended, where its first "@"
// and its first ":" stand (or npos), and whether every other byte of it is plain, so that a
// host that is a registered name needs no check of its own in the common case.
struct AuthorityScan {
  std::size_t end;
  std::size_t sign;
  std::size_t colon;
  bool plain;
};

AuthorityScan scanAuthority(std::string_view text, std::size_t from) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t n = text.size();
  AuthorityScan scan{n, npos, npos, true};
  forEachBlock(text, from, n, [&](std::size_t at, auto bitsOf) {
    const std::uint32_t ends = bitsOf([](Block b) { return (b == '/') | (b == '?') | (b == '#'); });
    const std::uint32_t mine = ends != 0 ? firstBytes(static_cast<std::size_t>(std::countr_zero(ends))) : 0xFFFFu;
    const std::uint32_t signs = bitsOf([](Block b) { return b == '@'; }) & mine;
    const std::uint32_t colons = bitsOf([](Block b) { return b == ':'; }) & mine;
    std::uint32_t expected = colons;  // the bytes that may be other than plain
    if (signs != 0 && scan.sign == npos) {
      scan.sign = at + static_cast<std::size_t>(std::countr_zero(signs));
      expected |= signs & (0u - signs);  // the first "@" only: a second one is in the host
    }
    if (colons != 0 && scan.colon == npos) scan.colon = at + static_cast<std::size_t>(std::countr_zero(colons));
    if ((bitsOf(notPlain) & mine & ~expected) != 0) scan.plain = false;
    if (ends == 0) return false;
    scan.end = at + static_cast<std::size_t>(std::countr_zero(ends));
    return true;
  });
  return scan;
}

// Scans a path from `from` to the first byte outside the path class. Tells where it ended,
// whether it holds an escape, and whether it reads as written: no escape to decode, no "/"
// followed by "/" or "." and no "." first, so that no empty or dot segment can be removed from it.
struct PathScan {
  std::size_t end;
  bool asWritten;
  bool escaped;
};

PathScan scanPath(std::string_view text, std::size_t from) {
  const std::size_t n = text.size();
  bool asWritten = from >= n || text[from] != '.';
  bool escaped = false;
  std::size_t end = n;
  std::uint32_t slashBefore = 0;  // whether the byte before the block is a "/"
  forEachBlock(text, from, n, [&](std::size_t at, auto bitsOf) {
    std::uint32_t mine = 0xFFFFu;  // the block's bytes that are the path's
    for (std::uint32_t others = bitsOf(notPlain); others != 0; others &= others - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(others));
      if (!(classOf(text[i]) & kPath)) {
        end = i;
        mine = firstBytes(i - at);
        break;
      }
      if (text[i] == '%') escaped = true;
    }
    const std::uint32_t slashes = bitsOf([](Block b) { return b == '/'; }) & mine;
    const std::uint32_t slashOrDot = bitsOf([](Block b) { return (b == '/') | (b == '.'); }) & mine;
    if (((slashes << 1 | slashBefore) & slashOrDot) != 0) asWritten = false;
    slashBefore = slashes >> (kBlockSize - 1);
    return end != n;
  });
  return {end, asWritten && !escaped, escaped};
}

// Delimiter sets the parser searches for byte by byte, one bit each, so a search is one lookup
// per byte (where a search runs over a few bytes only, or only once a check has failed).
enum : std::uint8_t {
  kEndOfScheme = 1 << 0,  // ":", "/", "?", "#"
  kEndOfPath = 1 << 1,    // "?", "#"
  kEndOfEntry = 1 << 2,   // "&", ";"
};

constexpr std::array<std::uint8_t, 256> makeDelimiters() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  add(":/?#", kEndOfScheme);
  add("?#", kEndOfPath);
  add("&;", kEndOfEntry);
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

bool allIn(std::string_view text, std::uint8_t cls) {
  return std::all_of(text.begin(), text.end(),
                     [cls](char c) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; });
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Maps "A"-"Z" to "a"-"z" and keeps every other byte, as the classic locale does. A text of a
// block or more is done a block at a time, its last block read where it ends (mapping a byte
// twice changes nothing). Blocks are read from `text`, not from the copy: loading a block that
// the copy has only just stored, in other pieces, would wait for those stores. A shorter text
// is mapped as one block too, in a buffer, where `readable` bytes from its start (the text and
// what follows it) make one: a byte loop's branches cost more than that.
std::string lowerAscii(std::string_view text, std::size_t readable) {
  if (text.size() < kBlockSize && readable >= kBlockSize) {
    Block b = loadBlock(text.data());
    b += std::bit_cast<Block>(static_cast<Block>(b - 'A') < 26) & ('a' - 'A');
    char lowered[kBlockSize];
    std::memcpy(lowered, &b, kBlockSize);
    return std::string(lowered, text.size());
  }
  std::string out(text);
  char* p = out.data();
  const std::size_t n = out.size();
  auto lowerBlock = [p, from = text.data()](std::size_t at) {
    Block b = loadBlock(from + at);
    b += std::bit_cast<Block>(static_cast<Block>(b - 'A') < 26) & ('a' - 'A');
    std::memcpy(p + at, &b, kBlockSize);
  };
  if (n >= kBlockSize) {
    for (std::size_t at = 0; at + kBlockSize <= n; at += kBlockSize) lowerBlock(at);
    if (n % kBlockSize != 0) lowerBlock(n - kBlockSize);
    return out;
  }
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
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
    // The field is made anew from what `make` returns, so that the value is built in the field
    // itself: assigning it would build it elsewhere and move it in, which copies a short string
    // a second time. Should `make` throw, the field is made empty again before the exception
    // goes on, so that it always holds a value for the destructor.
    std::destroy_at(&field);
    try {
      ::new (static_cast<void*>(&field)) T(make());  // not construct_at: it would take a reference to a temporary
    } catch (...) {
      std::construct_at(&field);
      throw;
    }
    built_ |= bit;
  }
  return field;
}

namespace {

// A text built by `make` where it initialises a string: passed to emplace_back, the key and
// the value of a query entry are built in the entry itself, instead of in a string of their
// own that is then moved in (for a short text, a copy).
template <class Make>
struct BuiltText {
  Make make;
  operator std::string() const { return make(); }
};
template <class Make>
BuiltText(Make) -> BuiltText<Make>;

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
  return built(kSchemeBuilt, scheme_, [this] { return lowerAscii(raw(schemeAt_), url_.size() - schemeAt_.begin); });
}
// A component without escapes is copied as it stands, not run through decode().
const std::string& Url::user_info() {
  return built(kUserInfoBuilt, user_info_, [this] {
    return escaped_ & kUserInfoBuilt ? decode(url_, userInfoAt_) : std::string(raw(userInfoAt_));
  });
}
const std::string& Url::host() {
  // An IPv6 host is normalised while parsing, since that can fail; other hosts are built here.
  return built(kHostBuilt, host_, [this] {
    return ip_version_ == 0 ? normalize_reg_name(raw(hostAt_), url_.size() - hostAt_.begin) : std::string(raw(hostAt_));
  });
}
const std::string& Url::port() {
  return built(kPortBuilt, port_, [this] { return std::string(raw(portAt_)); });
}
const std::string& Url::path() {
  return built(kPathBuilt, path_, [this] {
    if (pathAsWritten_) return std::string(raw(pathAt_));
    if (!(escaped_ & kPathBuilt)) return normalize_path(raw(pathAt_));  // which keeps a path without dot segments
    std::string decoded = decode(url_, pathAt_);
    if (hasDotOrEmptySegment(decoded)) return normalize_path(decoded);
    return decoded;
  });
}
const std::vector<Url::KeyVal>& Url::query() {
  // Every key and value was checked, and the first entries split, while parsing; here each is
  // copied, or decoded when it holds escapes or "+". Entries past the split ones are split by
  // scanning again from where those end.
  return built(kQueryBuilt, query_, [this] {
    std::vector<KeyVal> entries;
    if (queryAt_.size == 0) return entries;
    entries.reserve(queryEntries_);
    std::size_t from = queryAt_.begin;
    const QueryMarks* marks = &queryMarks_;
    QueryMarks later;  // where entries past the marked ones are split
    for (std::size_t left = queryEntries_;;) {
      const std::size_t count = std::min(left, kMarkedEntries);
      std::size_t start = from;
      // A piece without escapes or "+" is the text as it stands.
      auto piece = [this](std::size_t begin, std::size_t end, bool coded) {
        const Range at{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)};
        return coded ? decode(url_, at, true) : std::string(raw(at));
      };
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t keyEnd = from + marks->keyEnds[i];
        const std::size_t end = from + marks->entryEnds[i];
        const auto bit = static_cast<std::uint16_t>(1u << i);
        const bool withValue = marks->withValue & bit;
        entries.emplace_back(BuiltText{[&] { return piece(start, keyEnd, marks->codedKeys & bit); }}, BuiltText{[&] {
                               return withValue ? piece(keyEnd + 1, end, marks->codedValues & bit) : std::string();
                             }});
        start = end + 1;
      }
      left -= count;
      if (left == 0) return entries;
      from = start;
      scan_query(url_, from, later);
      marks = &later;
    }
  });
}
const std::string& Url::fragment() {
  return built(kFragmentBuilt, fragment_, [this] {
    return escaped_ & kFragmentBuilt ? decode(url_, fragmentAt_) : std::string(raw(fragmentAt_));
  });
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

std::string Url::decode(std::string_view text, Range range, bool plusIsSpace) {
  if (range.size == 0) return {};
  const std::size_t end = range.begin + range.size;
  // The decoded bytes go to a buffer: the runs between the bytes that decode are copied a
  // block at a time, where the text has a whole block from there on (the buffer has room for
  // one more), and byte by byte at the text's end.
  char decoded[kMaxLength + kBlockSize];
  char* to = decoded;
  std::size_t copied = range.begin;  // the input before this is decoded
  auto copyUpTo = [&](std::size_t until) {
    while (copied < until) {
      if (copied + kBlockSize <= text.size()) {
        std::memcpy(to, text.data() + copied, kBlockSize);
        const std::size_t step = std::min(until - copied, kBlockSize);
        to += step;
        copied += step;
      } else {
        *to++ = text[copied++];
      }
    }
  };
  auto special = [plusIsSpace](Block b) { return plusIsSpace ? (b == '%') | (b == '+') : b == '%'; };
  forEachBlock(text, range.begin, end, [&](std::size_t at, auto bitsOf) {
    // An escape's digits are never "%" or "+", so every bit is a byte to decode.
    for (std::uint32_t bits = bitsOf(special); bits != 0; bits &= bits - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(bits));
      copyUpTo(i);
      if (text[i] == '+') {
        *to++ = ' ';
        copied = i + 1;
        continue;
      }
      // The digits' values are looked up once, for the check and for the byte (a value below 0
      // is no digit); both digits lie within the component.
      const int high = i + 2 < end ? hexValue(text[i + 1]) : -1;
      const int low = i + 2 < end ? hexValue(text[i + 2]) : -1;
      if ((high | low) < 0) throw parse_error("Invalid percent encoding");
      *to++ = static_cast<char>(high * 16 + low);
      copied = i + 3;
    }
    return false;
  });
  copyUpTo(end);
  return std::string(decoded, to);
}

std::string Url::normalize_reg_name(std::string_view text, std::size_t readable) { return lowerAscii(text, readable); }

std::string Url::normalize_IPv6(std::string_view text) {
  std::string_view named = text;
  if (named.ends_with(':')) named.remove_suffix(1);
  auto invalid = [named]() { return parse_error("IPv6 [" + std::string(named) + "] is invalid"); };

  if (!is_ipv6(text)) throw invalid();
  if (text == "::") return std::string(text);
  if (std::count(text.begin(), text.end(), ':') >= 10) throw invalid();

  // Fewer than ten colons make at most ten pieces, and at most eight of them are groups: the
  // pieces and groups are kept in arrays of those sizes rather than in vectors that would be
  // allocated (and grown) for each address.
  std::string_view rest = text;
  if (rest.starts_with(':')) rest.remove_prefix(1);
  if (rest.ends_with(':')) rest.remove_suffix(1);
  std::array<std::string_view, 10> pieces;
  std::size_t pieceCount = 0;
  for (std::size_t start = 0;;) {
    std::size_t colon = rest.find(':', start);
    pieces[pieceCount++] = rest.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }

  // A last piece of six bytes or more is an IPv4 tail, kept as written, in place of two groups.
  std::string_view tail;
  std::size_t expected = 8;
  if (pieces[pieceCount - 1].size() >= 6) {
    tail = pieces[--pieceCount];
    expected = 6;
  }

  std::array<std::uint16_t, 8> groups{};
  std::size_t groupCount = 0;
  std::optional<std::size_t> gapAt;
  for (std::string_view piece : std::span(pieces.data(), pieceCount)) {
    if (piece.empty()) {
      if (gapAt) throw invalid();  // a second "::"
      gapAt = groupCount;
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
    if (groupCount == expected) throw invalid();  // more groups than the address has
    groups[groupCount++] = static_cast<std::uint16_t>(value);
  }
  if (groupCount < expected) {
    if (!gapAt) throw invalid();
    // The gap's zero groups go in at the "::": the groups after it move to the end.
    std::copy_backward(groups.begin() + static_cast<std::ptrdiff_t>(*gapAt),
                       groups.begin() + static_cast<std::ptrdiff_t>(groupCount),
                       groups.begin() + static_cast<std::ptrdiff_t>(expected));
    std::fill(groups.begin() + static_cast<std::ptrdiff_t>(*gapAt),
              groups.begin() + static_cast<std::ptrdiff_t>(*gapAt + expected - groupCount), 0);
    groupCount = expected;
  }

  // The longest run of two or more zero groups, the first of equally long ones, becomes "::".
  std::size_t runStart = groupCount;
  std::size_t runLength = 1;
  for (std::size_t i = 0; i < groupCount;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < groupCount && groups[j] == 0) ++j;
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
  for (std::size_t i = 0; i < groupCount; ++i) {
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
  // The kept segments are written straight into the result, joined by "/" after the leading
  // "/" if there is one; ".." removes the last one written.
  std::string out;
  out.reserve(text.size());
  const std::size_t prefix = text.front() == '/' ? 1 : 0;
  if (prefix != 0) out.push_back('/');
  std::size_t kept = 0;
  auto keep = [&](std::string_view segment) {
    if (kept++ > 0) out.push_back('/');
    out += segment;
  };
  auto dropLast = [&] {
    if (kept == 0) return;
    out.resize(--kept == 0 ? prefix : out.rfind('/'));
  };
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) break;
    std::string_view segment = text.substr(start, slash - start);
    if (segment == "..") {
      dropLast();
    } else if (!segment.empty() && segment != ".") {
      keep(segment);
    }
    start = slash + 1;
  }
  std::string_view last = text.substr(start);
  if (last == "..") {
    dropLast();
  } else if (last == ".") {
    keep({});
  } else {
    keep(last);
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

}  // namespace

// Scans a query from `from` up to the first "#" or the end of the text. Tells where it ended,
// whether every byte was of the query class and every "%" began an escape, and, while it is
// clean (a query that is not is rejected), how many entry separators it holds and how its first
// entries split.
Url::QueryScan Url::scan_query(std::string_view text, std::size_t from, QueryMarks& marks) {
  QueryScan scan{};
  marks.withValue = marks.codedKeys = marks.codedValues = 0;
  std::size_t entry = 0;  // the entry that the scan is in
  bool keyEnded = false;  // whether that entry's "=" came
  auto offset = [from](std::size_t at) { return static_cast<std::uint16_t>(at - from); };
  auto endEntry = [&](std::size_t at) {
    if (entry < kMarkedEntries) {
      marks.entryEnds[entry] = offset(at);
      if (!keyEnded) marks.keyEnds[entry] = offset(at);
    }
  };
  auto coded = [&] {
    if (entry < kMarkedEntries) (keyEnded ? marks.codedValues : marks.codedKeys) |= 1u << entry;
  };
  auto unclean = [&](std::size_t at) {
    scan.end = std::min(text.find('#', at), text.size());
    scan.clean = false;
    return true;
  };
  const std::size_t n = text.size();
  const bool ended = forEachBlock(text, from, n, [&](std::size_t at, auto bitsOf) {
    for (std::uint32_t bits = bitsOf(notPlain); bits != 0; bits &= bits - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(bits));
      // Tests in the order of how often the bytes come (a jump table costs more here).
      const char c = text[i];
      if (c == '=') {
        if (!keyEnded && entry < kMarkedEntries) {
          marks.keyEnds[entry] = offset(i);
          marks.withValue |= 1u << entry;
        }
        keyEnded = true;
      } else if (c == '&' || c == ';') {
        endEntry(i);
        ++scan.separators;
        ++entry;
        keyEnded = false;
      } else if (c == '%') {
        if (!isEscapeAt(text, i)) return unclean(i);
        coded();
      } else if (c == '+') {
        coded();
      } else if (c == '#') {
        endEntry(i);
        scan.end = i;
        scan.clean = true;
        return true;
      } else if (!(classOf(c) & kQuery)) {
        return unclean(i);
      }
    }
    return false;
  });
  if (ended) return scan;
  endEntry(n);
  scan.end = n;
  scan.clean = true;
  return scan;
}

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
    // Every byte before `at` is a scheme character already; a scheme starts with a letter.
    if (first != at || first == 0 || !isAsciiLetter(text[0])) throw invalidIn(text, "Scheme");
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
    const AuthorityScan scan = scanAuthority(text, begin);
    const std::size_t end = scan.end;
    at = end;
    const std::string_view authority = text.substr(begin, end - begin);

    std::size_t hostBegin = 0;
    if (scan.sign != npos) {
      const std::size_t sign = scan.sign - begin;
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
      // The authority's first ":" is the host's unless user info (which may hold one) comes first.
      const std::size_t colon =
          scan.sign == npos ? (scan.colon == npos ? npos : scan.colon - begin) : hostAndPort.find(':');
      const std::string_view host = hostAndPort.substr(0, colon);
      if (host.size() >= 7 && host.size() <= 254 && allIn(host, kIPv4)) {
        ipVersion = 4;
      } else if (scan.plain || findOutside(text, hostAndPortAt, hostAndPortAt + host.size(), kRegName) ==
                                   hostAndPortAt + host.size()) {  // plain bytes are all of the class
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
  const PathScan path = scanPath(text, at);
  at = path.end;
  if (at < n && text[at] != '?' && text[at] != '#') {
    const std::size_t end = findAny(text, kEndOfPath, at);
    throw invalidIn(text, "Path " + quoted(text.substr(pathBegin, end - pathBegin)));
  }
  const Range pathAt = range(pathBegin, at);

  // The query up to the next "#"; its entries are checked below, after the fragment.
  Range queryAt;
  QueryScan query{};
  query.clean = true;
  // The marks are only read once the text has parsed, and a text that parsed always parses
  // again to the same marks, so the scan writes them in place.
  std::size_t queryEntries = 0;
  if (at < n && text[at] == '?') {
    query = scan_query(text, at + 1, queryMarks_);
    queryAt = range(at + 1, query.end);
    queryEntries = query.end > at + 1 ? query.separators + 1 : 0;
    at = query.end;
  }

  // The fragment to the end: a character outside the class fails now, an incomplete escape
  // only when the fragment is decoded, last.
  Range fragmentAt;
  if (at < n) {  // text[at] is "#"
    fragmentAt = range(at + 1, n);
    const std::string_view fragment = raw(fragmentAt);
    if (findOutside(text, at + 1, n, kQuery) != n) throw invalidIn(text, "Fragment " + quoted(fragment));
  }

  // Results, in this order so that the first failure wins: user info, host, path, query and
  // fragment decoding. Texts that cannot fail are built on their first read.
  // Which components hold an escape, so that those without are copied rather than decoded.
  auto escapedIn = [&](Range at) { return raw(at).find('%') != npos; };
  std::uint8_t escaped = 0;
  if (escapedIn(userInfoAt)) escaped |= kUserInfoBuilt;
  if (path.escaped) escaped |= kPathBuilt;
  if (escapedIn(fragmentAt)) escaped |= kFragmentBuilt;
  if ((escaped & kUserInfoBuilt) && !escapesAreComplete(raw(userInfoAt))) throw parse_error("Invalid percent encoding");
  std::string ipv6Host;
  if (ipVersion == 6) ipv6Host = normalize_IPv6(raw(hostAt));
  if (path.escaped && !escapesAreComplete(raw(pathAt))) throw parse_error("Invalid percent encoding");
  if (!query.clean) rejectQuery(text, raw(queryAt));
  if ((escaped & kFragmentBuilt) && !escapesAreComplete(raw(fragmentAt))) throw parse_error("Invalid percent encoding");

  schemeAt_ = schemeAt;
  userInfoAt_ = userInfoAt;
  hostAt_ = hostAt;
  portAt_ = portAt;
  pathAt_ = pathAt;
  queryAt_ = queryAt;
  queryEntries_ = static_cast<std::uint16_t>(queryEntries);
  fragmentAt_ = fragmentAt;
  ip_version_ = ipVersion;
  pathAsWritten_ = path.asWritten;
  escaped_ = escaped;
  built_ = 0;
  if (ipVersion == 6) {
    host_ = std::move(ipv6Host);
    built_ = kHostBuilt;
  }
  parsed_ = true;
}

}  // namespace ztk::done
