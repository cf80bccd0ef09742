#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Common/JSONSafe.h"
#include "Common/JsonConvert.h"
#include "Platform/Codec/BoundedDecode.h"

namespace {

using ztk::Json;
using ztk::detail::JsonConvert;

std::optional<Json> readText(const std::string& text) {
  JsonConvert::Bytes bytes(text.begin(), text.end());
  return JsonConvert::deserializeFromData(bytes);
}

TEST(JsonConvert, ReadsDocumentsAndFragmentsAndGivesNoneForInvalidJson) {
  struct Case {
    const char* text;
    std::optional<Json> expected;
  };
  const Case cases[] = {
      {R"({"a":[1,true,null]})", Json{{"a", {1, true, nullptr}}}},
      {"3", Json(3)},
      {R"("text")", Json("text")},
      {"null", Json(nullptr)},
      {"true", Json(true)},
      {"", std::nullopt},
      {"{", std::nullopt},
      {"{} trailing", std::nullopt},
      {"[1,]", std::nullopt},
      {"\"\xFF\"", std::nullopt},
      {"NaN", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readText(c.text), c.expected) << c.text;
    EXPECT_EQ(JsonConvert::deserializeFromString(Json(c.text)), c.text[0] ? c.expected : std::nullopt) << c.text;
  }
}

TEST(JsonConvert, DeserializeFromStringTakesOnlyTexts) {
  EXPECT_EQ(JsonConvert::deserializeFromString(Json(3)), Json(nullptr));
  EXPECT_EQ(JsonConvert::deserializeFromString(Json(nullptr)), Json(nullptr));
  EXPECT_EQ(JsonConvert::deserializeFromString(std::nullopt), Json(nullptr));
  EXPECT_EQ(JsonConvert::deserializeFromString(Json("")), std::nullopt);
  EXPECT_EQ(JsonConvert::deserializeFromString(Json("3")), Json(3));
}

TEST(JsonConvert, DeeplyNestedInputIsRefusedBeforeItIsBuilt) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto value = readText(nested(ztk::platform::MaxDecodeDepth));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(JsonConvert::serializeToString(*value), nested(ztk::platform::MaxDecodeDepth));
  // Deep enough that writing it back would overflow the stack.
  EXPECT_EQ(readText(nested(100000)), std::nullopt);
  EXPECT_EQ(readText(std::string(100000, '[')), std::nullopt);
}

TEST(JsonConvert, WritesCompactJsonNoneAsNullAndRefusesWhatJsonCannotHold) {
  EXPECT_EQ(JsonConvert::serializeToString(Json{{"a", {1, "b"}}}), R"({"a":[1,"b"]})");
  EXPECT_EQ(JsonConvert::serializeToString(std::nullopt), "null");
  EXPECT_EQ(JsonConvert::serializeToString(Json("x")), R"("x")");
  EXPECT_EQ(JsonConvert::serializeToData(Json(7)), (JsonConvert::Bytes{'7'}));
  EXPECT_EQ(JsonConvert::serializeToString(Json("\xFF")), std::nullopt);
  EXPECT_THROW(JsonConvert::serializeToString(Json{{"x", std::nan("")}}), std::invalid_argument);
  EXPECT_THROW(JsonConvert::serializeToData(Json::array({std::numeric_limits<double>::infinity()})),
               std::invalid_argument);
}

TEST(JSONSafe, ConvertsEveryKindOfValue) {
  using ztk::detail::Date;
  const Date date{std::chrono::microseconds{0}};
  struct Case {
    const char* name;
    std::any value;
    Json expected;
  };
  struct Opaque {};
  const Case cases[] = {
      {"nothing", std::any(), nullptr},
      {"nullptr", std::nullptr_t{}, nullptr},
      {"json null", Json(nullptr), nullptr},
      {"text", std::string("a"), "a"},
      {"C text", "a", "a"},
      {"no text", std::optional<std::string>(), nullptr},
      {"integer", 42, 42},
      {"unsigned 64", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
      {"boolean", true, true},
      {"double", 1.5, 1.5},
      {"json object", Json{{"k", 1}}, Json{{"k", 1}}},
      {"list", std::vector<std::any>{1, std::string("x"), std::any()}, Json{1, "x", nullptr}},
      {"number keys", std::map<std::int64_t, std::any>{{1, std::string("one")}}, Json{{"1", "one"}}},
      {"set", std::set<std::string>{"b", "a"}, Json{"a", "b"}},
      {"date", date, "1970-01-01T00:00:00.000000Z"},
      {"nested", ztk::UserInfo{{"list", std::vector<std::any>{ztk::UserInfo{{"d", date}}}}},
       Json{{"list", {{{"d", "1970-01-01T00:00:00.000000Z"}}}}}},
      {"url", *ztk::platform::Url::parse("HTTPS://Host.ztk.test/p?q=1#f"), "https://Host.ztk.test/p?q=1#f"},
      {"no url", std::optional<ztk::platform::Url>(), nullptr},
      {"nested url", std::vector<std::any>{ztk::platform::Url::parse("http://[::1]:8080")}, Json{"http://[::1]:8080/"}},
      {"opaque", Opaque{}, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(ztk::detail::JSONSafeValue(c.value), c.expected) << c.name;
}

TEST(JSONSafe, TypedFormsGiveNullForNoneAndErrorsTheirFourKeys) {
  using namespace ztk::detail;
  EXPECT_EQ(JSONSafeArray(std::nullopt), Json(nullptr));
  EXPECT_EQ(JSONSafeDictionary(std::nullopt), Json(nullptr));
  EXPECT_EQ(JSONSafeSet(std::nullopt), Json(nullptr));
  EXPECT_EQ(JSONSafeDate(std::nullopt), Json(nullptr));
  EXPECT_EQ(JSONSafeError(nullptr), Json(nullptr));
  EXPECT_EQ(JSONSafeURL(std::nullopt), Json(nullptr));
  EXPECT_EQ(JSONSafeURL(ztk::platform::Url::parse("https://a.ztk.test/x")), Json("https://a.ztk.test/x"));
  EXPECT_EQ(JSONSafeArray(std::vector<std::any>{}), Json::array());

  auto bare = ztk::Error::make("ztk.test", -5);
  EXPECT_EQ(JSONSafeError(bare), (Json{{"domain", "ztk.test"},
                                       {"code", -5},
                                       {"localizedDescription", bare->localizedDescription()},
                                       {"userInfo", nullptr}}));
  auto cause = ztk::Error::make("inner", 1);
  auto full = ztk::Error::make(
      "ztk.test", 7, {{ztk::LocalizedDescriptionKey, std::string("Broken")}, {ztk::UnderlyingErrorKey, cause}});
  const Json written = JSONSafeValue(full);
  EXPECT_EQ(written["localizedDescription"], "Broken");
  EXPECT_EQ(written["userInfo"][ztk::LocalizedDescriptionKey], "Broken");
  EXPECT_EQ(written["userInfo"][ztk::UnderlyingErrorKey]["domain"], "inner");
}

}  // namespace
