#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ztk::done {

// Splits the text of a web page's address into scheme, user info, host, port, path, query
// entries and fragment, so that Done expressions can look at them. Components follow the
// generic URI syntax with this parser's own, stricter rules: every byte of 128 or above must
// arrive percent-encoded, percent escapes must be complete, a host is a registered name, an
// IPv4 or a bracketed IPv6 or future-form address. Results are normalised: the scheme and
// registered names lowercased (ASCII only), IPv6 addresses rewritten into one canonical text,
// the path percent-decoded and freed of dot segments.
//
// Construction never fails; the text is parsed on the first read of a component. A rejected
// text throws Url::parse_error from that read and leaves the object unparsed, so every later
// read fails the same way. Parsing checks everything that can fail, in one pass over each
// component that steps over ordinary bytes sixteen at a time, and keeps where each component
// lies (and how the first query entries split); a component's decoded text is built on its
// first read. A Url belongs to one owner on one thread; nothing is locked.
class Url {
 public:
  // One query entry, key and value decoded with "+" read as a space.
  struct KeyVal {
    std::string key;
    std::string val;
    bool operator==(const KeyVal&) const = default;
  };

  // Every rejection of the address text; the message names the failing part.
  class parse_error : public std::invalid_argument {
   public:
    using std::invalid_argument::invalid_argument;
  };

  // Longest address text that is parsed at all.
  static constexpr std::size_t kMaxLength = 8000;

  explicit Url(std::string url);

  // Parses the stored text into every component at once. Throws parse_error and changes
  // nothing when the text is rejected; after a success later calls parse again to the same result.
  void parse_url();

  // Readers parse first when the text has not been parsed yet.
  const std::string& scheme();
  const std::string& user_info();
  const std::string& host();
  const std::string& port();
  const std::string& path();
  const std::vector<KeyVal>& query();
  const std::string& fragment();
  // -1 no authority, 0 registered name, 4 IPv4, 6 IPv6, or a future form's version digit.
  std::int8_t ip_version();

  const std::string& url() const { return url_; }
  bool parsed() const { return parsed_; }

 private:
  // Where a component lies in the stored text.
  struct Range {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
  };

  // How the first query entries split, found while the query is checked, so that reading the
  // entries only copies and decodes: where each entry and its key end (offsets from where the
  // entries start; a key ends at its entry's first "=" or with the entry), which entries have
  // an "=" and whose keys and values hold escapes or "+" (one bit per entry).
  static constexpr std::size_t kMarkedEntries = 16;
  struct QueryMarks {
    std::uint16_t entryEnds[kMarkedEntries];
    std::uint16_t keyEnds[kMarkedEntries];
    std::uint16_t withValue = 0;
    std::uint16_t codedKeys = 0;
    std::uint16_t codedValues = 0;
  };

  void ensureParsed();
  // Ranges come from parsing the stored text and lie within it: no bounds check.
  std::string_view raw(Range range) const { return std::string_view(url_.data() + range.begin, range.size); }
  // The component of `bit` in `field`, built with `make` on its first read (parsing first).
  template <class T, class Make>
  const T& built(std::uint8_t bit, T& field, Make make);

  // Checks a query from `from` to the first "#" or the end of the text and splits its first
  // entries into `marks` (see Url.cpp).
  struct QueryScan {
    std::size_t end;
    bool clean;
    std::size_t separators;
  };
  static QueryScan scan_query(std::string_view text, std::size_t from, QueryMarks& marks);

  static bool is_ipv6(std::string_view text);
  static bool is_port(std::string_view text);
  // The component of `text` in `range` with its escapes decoded, and each "+" read as a space
  // when `plusIsSpace`.
  static std::string decode(std::string_view text, Range range, bool plusIsSpace = false);
  // `readable`: how many bytes may be read from the text's start, the text and what follows it.
  static std::string normalize_reg_name(std::string_view text, std::size_t readable);
  static std::string normalize_IPv6(std::string_view text);
  static std::string normalize_path(std::string_view text);

  std::string scheme_;
  std::string user_info_;
  std::string host_;
  std::string port_;
  std::string path_;
  std::vector<KeyVal> query_;
  std::string fragment_;
  std::string url_;
  bool parsed_ = false;
  std::int8_t ip_version_ = -1;

  Range schemeAt_;
  Range userInfoAt_;
  Range hostAt_;
  Range portAt_;
  Range pathAt_;
  Range queryAt_;
  Range fragmentAt_;
  std::uint16_t queryEntries_ = 0;
  QueryMarks queryMarks_{};     // read only for the entries that the query holds
  bool pathAsWritten_ = false;  // the path holds no escape, empty or dot segment
  std::uint8_t escaped_ = 0;    // one bit per component (of those that decode) that holds an escape
  std::uint8_t built_ = 0;      // one bit per component whose text is built
};

}  // namespace ztk::done
