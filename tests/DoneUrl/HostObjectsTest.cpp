#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Done/BoolObject.h"
#include "Done/CookieCollectionObject.h"
#include "Done/CookieObject.h"
#include "Done/FunctionObject.h"
#include "Done/GenericCookie.h"
#include "Done/GenericUri.h"
#include "Done/IntObject.h"
#include "Done/StringArrayObject.h"
#include "Done/StringObject.h"
#include "Done/StringStringDictionaryObject.h"
#include "Done/UriObject.h"

namespace {

using namespace ztk::done;

IObjectPtr text(std::string value) { return std::make_shared<StringObject>(std::move(value)); }
IObjectPtr number(std::int32_t value) { return std::make_shared<IntObject>(value); }
IObjectPtr truth(bool value) { return std::make_shared<BoolObject>(value); }

// Calls a function member the way bracket access and calls do.
IObjectPtr call(const IObjectPtr& receiver, const std::string& member, const ArgumentList& arguments) {
  auto function = receiver->getMember(member);
  return objectAs<FunctionObject>(function).opInvoke(arguments);
}

std::string textOf(const IObjectPtr& value) { return objectAs<StringObject>(value).value(); }

std::shared_ptr<const ICookie> cookie(const std::string& name, const std::string& value) {
  return std::make_shared<GenericCookie>(name, value, "", "", "", "", false, false, false, ICookie::kMaxAgeNotSet);
}

TEST(UriObject, AnswersEveryAddressPropertyAsText) {
  auto url = std::make_shared<UriObject>(std::make_shared<GenericUri>("app://Me@BOX:8443/a/./b/../c%20d?x=1#Frag"));
  const std::map<std::string, std::string> expected = {
      {"AbsoluteUri", "app://Me@BOX:8443/a/./b/../c%20d?x=1#Frag"},
      {"AbsolutePath", "/a/c d"},
      {"Host", "box"},
      {"Authority", "box:8443"},
      {"Fragment", "#Frag"},
      {"PathAndQuery", "/a/c d?x=1"},
      {"Port", "8443"},
      {"Query", "?x=1"},
      {"Scheme", "app"},
      {"UserInfo", "Me"},
  };
  for (const auto& [member, value] : expected) {
    EXPECT_EQ(textOf(url->getMember(member)), value) << member;
  }
  EXPECT_EQ(url->getMember("host"), nullptr);  // names are case-sensitive
  EXPECT_EQ(url->toString(), "app://Me@BOX:8443/a/./b/../c%20d?x=1#Frag");

  auto segments = url->getMember("Segments");
  EXPECT_EQ(segments->toString(), "string[3]\n [0] = \"/\"\n [1] = \"a/\"\n [2] = \"c d\"\n");
  EXPECT_EQ(objectAs<IntObject>(segments->getMember("Length")).value(), 3);
  EXPECT_EQ(textOf(call(segments, "get_Item", {number(2)})), "c d");
  EXPECT_FALSE(segments->equals(url->getMember("Segments")));  // a new list on every read
  EXPECT_TRUE(segments->equals(segments));
}

TEST(UriObject, EqualsAnotherAddressWithTheSameTextOnly) {
  auto a = std::make_shared<UriObject>(std::make_shared<GenericUri>("https://h/p"));
  auto sameText = std::make_shared<UriObject>(std::make_shared<GenericUri>("https://h/p"));
  auto other = std::make_shared<UriObject>(std::make_shared<GenericUri>("https://H/p"));
  EXPECT_TRUE(a->equals(sameText));
  EXPECT_FALSE(a->equals(other));
  EXPECT_THROW(a->equals(text("https://h/p")), std::bad_cast);
  EXPECT_THROW(a->equals(nullptr), std::bad_cast);
  EXPECT_THROW(UriObject(nullptr), std::invalid_argument);
}

TEST(StringArrayObject, IndexesByPositionOnly) {
  auto items = std::make_shared<StringArrayObject>(
      std::make_shared<const StringArrayObject::Items>(StringArrayObject::Items{"x", ""}));
  EXPECT_EQ(textOf(call(items, "get_Item", {number(0), text("ignored")})), "x");
  EXPECT_EQ(textOf(call(items, "get_Item", {number(1)})), "");
  EXPECT_THROW(call(items, "get_Item", {number(2)}), std::out_of_range);
  EXPECT_THROW(call(items, "get_Item", {number(-1)}), std::out_of_range);
  EXPECT_THROW(call(items, "get_Item", {}), std::out_of_range);
  EXPECT_THROW(call(items, "get_Item", {text("0")}), std::bad_cast);
  EXPECT_THROW(call(items, "get_Item", {nullptr}), std::bad_cast);
  EXPECT_THROW(items->equals(number(1)), std::bad_cast);
  EXPECT_EQ(items->getMember("Count"), nullptr);
}

TEST(CookieCollectionObject, FindsCookiesByPositionAndByNameIgnoringAsciiCase) {
  auto list = std::make_shared<CookieCollectionObject::Cookies>();
  list->push_back(cookie("sid", "1"));
  list->push_back(cookie("SID", "2"));
  list->push_back(cookie("\xc3\xa9t\xc3\xa9", "3"));
  auto cookies = std::make_shared<CookieCollectionObject>(list);

  struct Lookup {
    IObjectPtr key;
    std::string value;  // empty: the null object
  };
  const std::vector<Lookup> found = {
      {number(0), "1"},
      {number(2), "3"},
      {text("SID"), "1"},
      {text("Sid"), "1"},
      {text("\xc3\xa9T\xc3\xa9"), "3"},
      {text("nobody"), ""},
      {text("si"), ""},
      {text("\xc3\x89t\xc3\xa9"), ""},
      {nullptr, ""},
      {truth(true), ""},
  };
  for (const auto& lookup : found) {
    SCOPED_TRACE(lookup.key ? lookup.key->toString() : "null");
    auto result = call(cookies, "get_Item", {lookup.key});
    if (lookup.value.empty()) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(textOf(objectAs<CookieObject>(result).getMember("Value")), lookup.value);
    }
  }
  EXPECT_THROW(call(cookies, "get_Item", {number(3)}), std::out_of_range);
  EXPECT_THROW(call(cookies, "get_Item", {number(-1)}), std::out_of_range);
  EXPECT_THROW(call(cookies, "get_Item", {}), std::out_of_range);
  EXPECT_EQ(objectAs<IntObject>(cookies->getMember("Count")).value(), 3);

  EXPECT_EQ(cookies->toString(),
            "CookieCollection[3]\n [0 : \"sid\"] = \"sid=1\"\n [1 : \"SID\"] = \"SID=2\"\n"
            " [2 : \"\xc3\xa9t\xc3\xa9\"] = \"\xc3\xa9t\xc3\xa9=3\"\n");
  EXPECT_TRUE(cookies->equals(cookies));
  EXPECT_FALSE(cookies->equals(std::make_shared<CookieCollectionObject>(
      std::make_shared<CookieCollectionObject::Cookies>(*list))));  // same cookies, another list
  EXPECT_THROW(cookies->equals(nullptr), std::bad_cast);
}

TEST(CookieObject, ShowsNameValueDomainPathAndFlags) {
  auto full = std::make_shared<CookieObject>(
      std::make_shared<GenericCookie>("a", "1", ".x", "/", "", "Lax", true, false, false, ICookie::kMaxAgeNotSet));
  EXPECT_EQ(textOf(full->getMember("Name")), "a");
  EXPECT_EQ(textOf(full->getMember("Value")), "1");
  EXPECT_EQ(textOf(full->getMember("Domain")), ".x");
  EXPECT_EQ(textOf(full->getMember("Path")), "/");
  EXPECT_TRUE(objectAs<BoolObject>(full->getMember("HttpOnly")).value());
  EXPECT_FALSE(objectAs<BoolObject>(full->getMember("Secure")).value());
  for (const char* hidden : {"Expires", "SameSite", "MaxAge", "Partitioned", "name"}) {
    EXPECT_EQ(full->getMember(hidden), nullptr) << hidden;
  }
  EXPECT_EQ(full->toString(), "a=1; Domain=.x; Path=/; SameSite=Lax; HttpOnly");

  auto sameText = std::make_shared<CookieObject>(
      std::make_shared<GenericCookie>("a", "1", ".x", "/", "", "Lax", true, false, false, ICookie::kMaxAgeNotSet));
  auto otherValue = std::make_shared<CookieObject>(cookie("a", "2"));
  EXPECT_TRUE(full->equals(sameText));
  EXPECT_FALSE(full->equals(otherValue));
  EXPECT_THROW(full->equals(text("a=1")), std::bad_cast);
}

TEST(StringStringDictionaryObject, ReadsTheLiveMapByExactKey) {
  auto fields = std::make_shared<StringStringDictionaryObject::Entries>();
  auto dictionary = std::make_shared<StringStringDictionaryObject>(fields);
  EXPECT_EQ(dictionary->toString(), "Dictionary<string, string>(0)");
  EXPECT_FALSE(objectAs<BoolObject>(call(dictionary, "ContainsKey", {text("user")})).value());

  (*fields)["user"] = "me@example.test";
  (*fields)["a"] = "1";
  EXPECT_EQ(objectAs<IntObject>(dictionary->getMember("Count")).value(), 2);
  EXPECT_TRUE(objectAs<BoolObject>(call(dictionary, "ContainsKey", {text("user")})).value());
  EXPECT_FALSE(objectAs<BoolObject>(call(dictionary, "ContainsKey", {text("User")})).value());
  EXPECT_EQ(textOf(call(dictionary, "get_Item", {text("user")})), "me@example.test");
  EXPECT_EQ(dictionary->toString(),
            "Dictionary<string, string>(2) [\"a\"] = \"1\"\n [\"user\"] = \"me@example.test\"\n");

  EXPECT_THROW(call(dictionary, "get_Item", {text("nobody")}), std::out_of_range);
  EXPECT_THROW(call(dictionary, "get_Item", {}), std::out_of_range);
  EXPECT_THROW(call(dictionary, "ContainsKey", {}), std::out_of_range);
  for (const auto& wrongKey : std::vector<IObjectPtr>{number(1), nullptr, truth(true)}) {
    EXPECT_THROW(call(dictionary, "get_Item", {wrongKey}), std::bad_cast);
    EXPECT_THROW(call(dictionary, "ContainsKey", {wrongKey}), std::bad_cast);
  }
  EXPECT_TRUE(dictionary->equals(std::make_shared<StringStringDictionaryObject>(fields)));
  EXPECT_FALSE(dictionary->equals(std::make_shared<StringStringDictionaryObject>(
      std::make_shared<StringStringDictionaryObject::Entries>(*fields))));
  EXPECT_THROW(dictionary->equals(text("x")), std::bad_cast);

  // A function member keeps its object alive after every other holder has let go.
  auto lookup = dictionary->getMember("get_Item");
  dictionary.reset();
  EXPECT_EQ(textOf(objectAs<FunctionObject>(lookup).opInvoke({text("a")})), "1");
}

}  // namespace
