#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Done/Url.h"

using ztk::done::Url;

namespace {

using Query = std::vector<Url::KeyVal>;

// Sixteen entries, "a=1" to "p=16", as written and as split, to which a case adds those after them.
const std::string kSixteenEntries = "a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10&k=11&l=12&m=13&n=14&o=15&p=16";
Query sixteenEntriesAnd(const Query& more) {
  Query entries;
  for (int i = 0; i < 16; ++i) entries.push_back({std::string(1, static_cast<char>('a' + i)), std::to_string(i + 1)});
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

struct Split {
  std::string text;
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::string port;
  std::string path;
  Query query;
  std::string fragment;
  int ipVersion;
};

TEST(Url, SplitsAndNormalisesComponents) {
  const std::vector<Split> cases = {
      {"", "", "", "", "", "", {}, "", -1},
      {"HTTPS://User:Pa%20ss@Login.EXAMPLE.test:8080/A/./b/../Z?x=1+2&y#Fr%21",
       "https",
       "User:Pa ss",
       "login.example.test",
       "8080",
       "/A/Z",
       {{"x", "1 2"}, {"y", ""}},
       "Fr!",
       0},
      {"https://accounts.example.test/signin/v2/identifier?flowName=GlifWebSignIn&hl=en#id",
       "https",
       "",
       "accounts.example.test",
       "",
       "/signin/v2/identifier",
       {{"flowName", "GlifWebSignIn"}, {"hl", "en"}},
       "id",
       0},
      {"//host/p", "", "", "host", "", "/p", {}, "", 0},
      {"ab:c:d", "ab", "", "", "", "c:d", {}, "", -1},
      {"a+b-c.d://h", "a+b-c.d", "", "h", "", "", {}, "", 0},
      {"app://", "app", "", "", "", "", {}, "", 0},
      {"?q", "", "", "", "", "", {{"q", ""}}, "", -1},
      {"relative/./x/../y", "", "", "", "", "relative/y", {}, "", -1},
      {"mailto:user@example.test", "mailto", "", "", "", "user@example.test", {}, "", -1},
      {"#only", "", "", "", "", "", {}, "only", -1},
      {"s://h?a=1#f?x=2", "s", "", "h", "", "", {{"a", "1"}}, "f?x=2", 0},
      {"s://h#f?x", "s", "", "h", "", "", {}, "f?x", 0},
      {"s://h?u=http://x/?y", "s", "", "h", "", "", {{"u", "http://x/?y"}}, "", 0},
      // IPv4: any 7 to 254 digits and dots; shorter all-digit hosts are registered names.
      {"http://127.0.0.1:80/", "http", "", "127.0.0.1", "80", "/", {}, "", 4},
      {"http://999.999.999.999", "http", "", "999.999.999.999", "", "", {}, "", 4},
      {"http://1.2.3/", "http", "", "1.2.3", "", "/", {}, "", 0},
      // Bracketed hosts: IPv6 in canonical form, the future form by its version digit.
      {"http://[2001:DB8::1]:8443/x", "http", "", "2001:db8::1", "8443", "/x", {}, "", 6},
      {"http://[::1]junk/x", "http", "", "::1", "", "/x", {}, "", 6},
      {"http://[::1]junk:99/x", "http", "", "::1", "", "/x", {}, "", 6},
      {"http://[v1.a:b]/", "http", "", "a:b", "", "/", {}, "", 1},
      {"http://[v1.]", "http", "", "", "", "", {}, "", 1},
      {"http://[vF.Any!Name]:1", "http", "", "Any!Name", "1", "", {}, "", 15},
      {"http://[v0.MiXeD]", "http", "", "mixed", "", "", {}, "", 0},
      {"http://[v6.0:0::1]", "http", "", "::1", "", "", {}, "", 6},
      {"http://u@[::1]:0", "http", "u", "::1", "0", "", {}, "", 6},
      // Decoding comes before the dot segments, so encoded slashes and dots take part.
      {"s://h/%2E%2E/a", "s", "", "h", "", "/a", {}, "", 0},
      {"s://h/a%2Fb", "s", "", "h", "", "/a/b", {}, "", 0},
      {"s://h/%00%ff", "s", "", "h", "", std::string("/\0\xff", 3), {}, "", 0},
      {"s://%41%3a@h", "s", "A:", "h", "", "", {}, "", 0},
      // Scheme characters, then whatever comes first of ":", "/", "?" and "#" decides.
      {"h.t-t+P:x", "h.t-t+p", "", "", "", "x", {}, "", -1},
      {"a.b/c:d", "", "", "", "", "a.b/c:d", {}, "", -1},
      {"ab?c:d", "", "", "", "", "ab", {{"c:d", ""}}, "", -1},
      // "+" is a space only in the query; an escape ends before a "#" it cannot reach across.
      {"s://h/a+b?a+b=c+d%2B#e+f", "s", "", "h", "", "/a+b", {{"a b", "c d+"}}, "e+f", 0},
      {"s://h?a=%41#%42", "s", "", "h", "", "", {{"a", "A"}}, "B", 0},
      {"s://h/LoginPage.aspx/v1.0/...", "s", "", "h", "", "/LoginPage.aspx/v1.0/...", {}, "", 0},
      {"s://h/a/%2e%2E/b/.%2e/c", "s", "", "h", "", "/c", {}, "", 0},
      {"s://U@H.EXAMPLE:1/", "s", "U", "h.example", "1", "/", {}, "", 0},
      // Components longer than sixteen bytes, with what decoding or normalising changes on
      // either side of the sixteenth byte and at the very end of the text, and queries of more
      // than sixteen entries.
      {"HTTPS://LOGIN.EXAMPLE-STREAMING.TEST/a/b?0123456789ab=d&0123456789abcd%2Fe=f+g&k",
       "https",
       "",
       "login.example-streaming.test",
       "",
       "/a/b",
       {{"0123456789ab", "d"}, {"0123456789abcd/e", "f g"}, {"k", ""}},
       "",
       0},
      {"s://h/01234567890123/./x", "s", "", "h", "", "/01234567890123/x", {}, "", 0},  // "/" ends a block
      {"s://h/0123456789abcde%2F./y", "s", "", "h", "", "/0123456789abcde/y", {}, "", 0},
      {"s://h?aaaaaaaaaaaaaa=%41%42", "s", "", "h", "", "", {{"aaaaaaaaaaaaaa", "AB"}}, "", 0},  // "%" ends one
      {"s://h/p#fffffffffffffffffffffffffffffff%41", "s", "", "h", "", "/p", {}, "fffffffffffffffffffffffffffffffA", 0},
      {"s://h?" + kSixteenEntries + "&q=%41+1&r&s=x=y#z", "s", "", "h", "", "",
       sixteenEntriesAnd({{"q", "A 1"}, {"r", ""}, {"s", "x=y"}}), "z", 0},
      {"s://h?a=%41&b=cd", "s", "", "h", "", "", {{"a", "A"}, {"b", "cd"}}, "", 0},  // the text is one block
      // The authority's "@" and ":" in its second block, and hosts holding bytes other than
      // letters, digits, "-", ".", "_" and "~", or after user info that does.
      {"s://user:pass-0123456789@host.example.test:8443/p",
       "s",
       "user:pass-0123456789",
       "host.example.test",
       "8443",
       "/p",
       {},
       "",
       0},
      {"s://0123456789abcdef@h/", "s", "0123456789abcdef", "h", "", "/", {}, "", 0},
      {"s://a!b$c/", "s", "", "a!b$c", "", "/", {}, "", 0},
      {"s://u!x@h/", "s", "u!x", "h", "", "/", {}, "", 0},
      // A short host lowercased where a whole block follows it, and where none does.
      {"s://Short.HOST/a/long/path", "s", "", "short.host", "", "/a/long/path", {}, "", 0},
      {"s://Short.HOST", "s", "", "short.host", "", "", {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Url url(c.text);
    EXPECT_EQ(url.scheme(), c.scheme);
    EXPECT_EQ(url.user_info(), c.userInfo);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
    EXPECT_EQ(url.ip_version(), c.ipVersion);
    EXPECT_EQ(url.url(), c.text);
  }
}

struct Rejection {
  std::string text;
  std::string message;
};

TEST(Url, RejectsWithTheFirstFailingCheck) {
  const std::vector<Rejection> cases = {
      {"1ab:c", "Scheme in '1ab:c' is invalid"},
      {":x", "Scheme in ':x' is invalid"},
      {"a_b://h", "Scheme in 'a_b://h' is invalid"},
      {"s://u[@h", "User info in 's://u[@h' is invalid"},
      {"s://a@b@h", "Host address in 's://a@b@h' is invalid"},
      {"s://[::1/x]", "Missing ] in 's://[::1/x]'"},
      {"s://[v12.x]", "Host address in 's://[v12.x]' is invalid"},
      {"s://[v1x]", "Host address in 's://[v1x]' is invalid"},
      {"s://[vg.x]", "Host address in 's://[vg.x]' is invalid"},
      {"s://[v1.a b]", "Host address in 's://[v1.a b]' is invalid"},
      {"s://[V1.a]", "Host address in 's://[V1.a]' is invalid"},
      {"s://[:]", "Host address in 's://[:]' is invalid"},
      {"s://[::g]", "Host address in 's://[::g]' is invalid"},
      {"s://h%41st/", "Host address in 's://h%41st/' is invalid"},
      {"s://abcdefghijklmnopqrstuvwxyz{/", "Host address in 's://abcdefghijklmnopqrstuvwxyz{/' is invalid"},
      {"s://u!@h{/", "Host address in 's://u!@h{/' is invalid"},
      {"s://h\xc3\xa9/", "Host address in 's://h\xc3\xa9/' is invalid"},
      {"s://h:080", "Port '080' in 's://h:080' is invalid"},
      {"s://h:", "Port '' in 's://h:' is invalid"},
      {"s://h:65536", "Port '65536' in 's://h:65536' is invalid"},
      {"s://h:99999999999999999999", "Port '99999999999999999999' in 's://h:99999999999999999999' is invalid"},
      {"s://h:8a", "Port '8a' in 's://h:8a' is invalid"},
      {"s://h:80:81", "Port '80:81' in 's://h:80:81' is invalid"},
      {"s://[::1]:", "Port '' in 's://[::1]:' is invalid"},
      {"s://h/a b", "Path '/a b' in 's://h/a b' is invalid"},
      {"s://h/\xc3\xa9", "Path '/\xc3\xa9' in 's://h/\xc3\xa9' is invalid"},
      {"s://h/a#b#c", "Fragment 'b#c' in 's://h/a#b#c' is invalid"},
      {"s://h#a b", "Fragment 'a b' in 's://h#a b' is invalid"},
      {"s://h?a b=1", "Query key 'a b' in 's://h?a b=1' is invalid"},
      {"s://h?a=1&b=x y", "Query value 'x y' in 's://h?a=1&b=x y' is invalid"},
      {"s://h?a=[", "Query value '[' in 's://h?a=[' is invalid"},
      {"s://u%2@h", "Invalid percent encoding"},
      {"s://h/%zz", "Invalid percent encoding"},
      {"s://h/%4", "Invalid percent encoding"},
      {"s://h?a=%", "Invalid percent encoding"},
      {"s://h#%G0", "Invalid percent encoding"},
      // Earlier checks win over later ones.
      {"1s://h:x/a b", "Scheme in '1s://h:x/a b' is invalid"},
      {"s://h:x/a b", "Port 'x' in 's://h:x/a b' is invalid"},
      {"s://h/a b#c d", "Path '/a b' in 's://h/a b#c d' is invalid"},
      {"s://h/%zz?a b", "Invalid percent encoding"},
      {"s://h/ok?a b#c d", "Fragment 'c d' in 's://h/ok?a b#c d' is invalid"},
      {"s://h?a=%zz&b c", "Invalid percent encoding"},
      {"s://[1:2:3]/%zz", "IPv6 [1:2:3] is invalid"},
      {"s://u%zz@[1:2:3]", "Invalid percent encoding"},
      {"plain path", "Path 'plain path' in 'plain path' is invalid"},
      {"ab c:d", "Scheme in 'ab c:d' is invalid"},
      {"ab!:x", "Scheme in 'ab!:x' is invalid"},
      // Incomplete escapes in the query, wherever they stand.
      {"s://h?a=%4", "Invalid percent encoding"},
      {"s://h?a=%4#1", "Invalid percent encoding"},
      {"s://h?%", "Invalid percent encoding"},
      {"s://h?a=%%41", "Invalid percent encoding"},
      {"s://h?a=%2&b", "Invalid percent encoding"},
      // Within the query, entries are checked in order: key, its escapes, value, its escapes.
      {"s://h?a=1&b c=%zz", "Query key 'b c' in 's://h?a=1&b c=%zz' is invalid"},
      {"s://h?%zz=a b", "Invalid percent encoding"},
      {"s://h?a=b c&%zz", "Query value 'b c' in 's://h?a=b c&%zz' is invalid"},
      // The fragment's characters are checked before any decoding, its escapes last of all.
      {"s://h#%zz#", "Fragment '%zz#' in 's://h#%zz#' is invalid"},
      {"s://h?a=%zz#f", "Invalid percent encoding"},
      {"s://h?a b#%zz", "Query key 'a b' in 's://h?a b#%zz' is invalid"},
      // Failures past the first sixteen bytes of a component, at the end of the text, and past
      // the sixteenth query entry.
      {"s://h/p?aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=b c",
       "Query value 'b c' in 's://h/p?aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=b c' is invalid"},
      {"s://h/pppppppppppppppppppppppppppppp|",
       "Path '/pppppppppppppppppppppppppppppp|' in 's://h/pppppppppppppppppppppppppppppp|' is invalid"},
      {"s://h/p#ffffffffffffffffffffffffffffffff%4", "Invalid percent encoding"},
      {"s://h?" + kSixteenEntries + "&q=%4", "Invalid percent encoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Url url(c.text);
    try {
      url.parse_url();
      ADD_FAILURE() << "accepted";
    } catch (const Url::parse_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Url, CapsTheTextAt8000Bytes) {
  const std::string prefix = "https://h/";
  Url longest(prefix + std::string(Url::kMaxLength - prefix.size(), 'a'));
  EXPECT_EQ(longest.path().size(), Url::kMaxLength - prefix.size() + 1);

  Url tooLong(prefix + std::string(Url::kMaxLength - prefix.size() + 1, 'a'));
  try {
    tooLong.host();
    ADD_FAILURE() << "accepted";
  } catch (const Url::parse_error& e) {
    EXPECT_STREQ(e.what(), "URI is longer than 8000 characters");
  }
}

TEST(Url, ParsesOnFirstReadAndStaysUnparsedAfterARejection) {
  Url good("HTTP://H/p");
  EXPECT_FALSE(good.parsed());
  EXPECT_EQ(good.scheme(), "http");
  EXPECT_TRUE(good.parsed());

  Url bad("s://h:99999");
  EXPECT_THROW(bad.path(), Url::parse_error);
  EXPECT_FALSE(bad.parsed());
  EXPECT_THROW(bad.port(), Url::parse_error);  // a later read parses again and fails again
  static_assert(std::is_base_of_v<std::invalid_argument, Url::parse_error>);
}

// Components are built on their first read, from where the parse found them in the text: the
// order of reads does not matter, and a copy reads its own text.
TEST(Url, ReadsComponentsInAnyOrderAndFromCopies) {
  const std::string text = "HTTP://Me%21@[2001:DB8::1]:8080/a/./B%2Fc?k+1=v%20w&x#F%41";
  Url first(text);
  first.parse_url();
  Url copy = first;  // parsed, nothing built yet
  first = Url("s://other/else?z=9#y");
  EXPECT_EQ(copy.fragment(), "FA");
  EXPECT_EQ(copy.query(), (Query{{"k 1", "v w"}, {"x", ""}}));
  EXPECT_EQ(copy.path(), "/a/B/c");
  EXPECT_EQ(copy.host(), "2001:db8::1");
  EXPECT_EQ(copy.user_info(), "Me!");
  EXPECT_EQ(copy.port(), "8080");
  EXPECT_EQ(copy.scheme(), "http");
  EXPECT_EQ(copy.ip_version(), 6);
  EXPECT_EQ(first.host(), "other");

  Url moved = std::move(copy);
  EXPECT_EQ(moved.path(), "/a/B/c");
  moved.parse_url();  // parsing again gives the same components
  EXPECT_EQ(moved.query(), (Query{{"k 1", "v w"}, {"x", ""}}));
  EXPECT_EQ(moved.host(), "2001:db8::1");
  EXPECT_EQ(moved.url(), text);
}

struct Address {
  std::string written;
  std::string canonical;
};

// Expected texts were checked once against Python's ipaddress module: equal text for every
// address without an IPv4 tail, and the same 128-bit address for those with one (that module
// writes the tail as two hexadecimal groups, this parser keeps it as written).
TEST(Url, WritesIPv6AddressesInOneCanonicalText) {
  const std::vector<Address> cases = {
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::0", "::"},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
      {"fe80:0000:0000:0000:0204:61ff:fe9d:f156", "fe80::204:61ff:fe9d:f156"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"ABCD:EF01::", "abcd:ef01::"},
      {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::"},
      {"0:0:1:0:0:0:1:0", "0:0:1::1:0"},
      {"1:0:0:0:1:0:0:0", "1::1:0:0:0"},
      {"::ffff:0:0", "::ffff:0:0"},
      // IPv4 tails are kept as written; a "::" before the tail gets no extra colon.
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"::1.2.3.4", "::1.2.3.4"},
      {"0:0:0:0:0:0:1.2.3.4", "::1.2.3.4"},
      {"1:0:0:0:0:0:1.2.3.4", "1::1.2.3.4"},
      {"64:ff9b::192.0.2.33", "64:ff9b::192.0.2.33"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:1.2.3.4"},
      {"0:0:0:0:0:ffff:10.0.0.1", "::ffff:10.0.0.1"},
      // This parser's lenient forms: a "::" beside eight groups, one lone outer colon.
      {"1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7:8"},
      {":1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7:8:", "1:2:3:4:5:6:7:8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Url url("http://[" + c.written + "]/");
    EXPECT_EQ(url.host(), c.canonical);
    EXPECT_EQ(url.ip_version(), 6);
  }
}

TEST(Url, RejectsIPv6TextsThatAreNotOneAddress) {
  const std::vector<Address> cases = {
      {"1:2:3", "1:2:3"},                          // too few groups and no "::"
      {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9"},  // nine groups
      {"1:2:3:4:5:6:7:", "1:2:3:4:5:6:7"},         // the message drops one final ":"
      {"1::2::3", "1::2::3"},                      // two "::"
      {":::", "::"},                               //
      {"12345::1", "12345::1"},                    // a group of five digits
      {"0000000000000000000001::1", "0000000000000000000001::1"},
      {"1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4"},  // seven groups before a tail
      {"::1.2", "::1.2"},                                  // a short piece holding "."
      {"1.2::3", "1.2::3"},
      {"::1:2:3:4:5:6:7:8:", "::1:2:3:4:5:6:7:8"},  // ten colons
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Url url("http://[" + c.written + "]/");
    try {
      url.parse_url();
      ADD_FAILURE() << "accepted as " << url.host();
    } catch (const Url::parse_error& e) {
      EXPECT_EQ(std::string(e.what()), "IPv6 [" + c.canonical + "] is invalid");
    }
  }
}

struct PathCase {
  std::string written;
  std::string normalised;
};

TEST(Url, RemovesDotSegments) {
  const std::vector<PathCase> cases = {
      {"/a/./b/../c", "/a/c"},
      {"/a//b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"/a/b/.", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"../a", "a"},
      {"/", "/"},
      {"/.", "/"},
      {".", ""},
      {"a/b/../../..", ""},
      {"/a/../../b", "/b"},
      {"a/./b", "a/b"},
      {"/a/.b/..c", "/a/.b/..c"},
      // ".." takes back one segment at a time, down to the leading "/" and no further.
      {"/a/b/c/../../d", "/a/d"},
      {"a/bb/..", "a"},
      {"/aa/bb/../../../c/", "/c/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Url bare(c.written);  // without an authority the path may be relative
    EXPECT_EQ(bare.path(), c.normalised);
    if (c.written.starts_with('/')) {
      Url withHost("s://h" + c.written);
      EXPECT_EQ(withHost.path(), c.normalised);
    }
  }
}

struct QueryCase {
  std::string written;
  Query entries;
};

TEST(Url, SplitsTheQueryIntoKeysAndValues) {
  const std::vector<QueryCase> cases = {
      {"", {}},
      {"a", {{"a", ""}}},
      {"a=1", {{"a", "1"}}},
      {"a=1&b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"a&&b", {{"a", ""}, {"", ""}, {"b", ""}}},
      {"a&", {{"a", ""}, {"", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=", {{"a", ""}}},
      {"k+1=v+2%2B", {{"k 1", "v 2+"}}},
      {"r=%2F%3F%26%3D", {{"r", "/?&="}}},
      {"a;b=1", {{"a", ""}, {"b", "1"}}},
      {"q=?x/y:@", {{"q", "?x/y:@"}}},
      {"&", {{"", ""}, {"", ""}}},
      {";=&", {{"", ""}, {"", ""}, {"", ""}}},
      {kSixteenEntries + "&q=17", sixteenEntriesAnd({{"q", "17"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    Url url("s://h/p?" + c.written);
    EXPECT_EQ(url.query(), c.entries);
  }
}

}  // namespace
