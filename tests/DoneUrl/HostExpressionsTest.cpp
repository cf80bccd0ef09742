// Done expressions as the back-end sends them, evaluated over the three variables the sign-in
// screen supplies: "Url", "Cookies" and "Fields".
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Done/CookieCollectionObject.h"
#include "Done/DoneEvaluator.h"
#include "Done/GenericCookie.h"
#include "Done/GenericUri.h"
#include "Done/StringStringDictionaryObject.h"
#include "Done/UriObject.h"
#include "support/RepairBoundScope.h"

namespace {

using namespace ztk::done;

class HostExpressions : public ::testing::Test {
 protected:
  HostExpressions() {
    auto cookies = std::make_shared<CookieCollectionObject::Cookies>();
    cookies->push_back(std::make_shared<GenericCookie>("sid", "abc", ".example.test", "/", "", "Lax", true, true, false,
                                                       ICookie::kMaxAgeNotSet));
    cookies->push_back(std::make_shared<GenericCookie>("theme", "dark", "", "", "", "", false, false, false, 60));
    fields_->emplace("user", "me");
    variables_["Url"] = std::make_shared<UriObject>(
        std::make_shared<GenericUri>("https://Login.Example.test:8443/a/./b/../signin?next=%2Fhome#done"));
    variables_["Cookies"] = std::make_shared<CookieCollectionObject>(cookies);
    variables_["Fields"] = std::make_shared<StringStringDictionaryObject>(fields_);
  }

  bool eval(const std::string& expression) { return DoneEvaluator::EvalBool(expression, variables_); }

  std::shared_ptr<StringStringDictionaryObject::Entries> fields_ =
      std::make_shared<StringStringDictionaryObject::Entries>();
  Variables variables_;
};

TEST_F(HostExpressions, AnswerMembersLookupsAndEquality) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(Url.Host == "login.example.test")", true},
      {R"(Url.Port == "8443")", true},
      {R"(Url.Port == "443")", false},
      {R"(Url.Authority == "login.example.test:8443")", true},
      {R"(Url.AbsolutePath == "/a/signin")", true},
      {R"(Url.Query == "?next=%2Fhome")", true},
      {R"(Url.PathAndQuery == "/a/signin?next=%2Fhome")", true},
      {R"(Url.Fragment == "#done")", true},
      {R"(Url.Scheme == "https" && Url.UserInfo == "")", true},
      {R"(Url.AbsoluteUri == "https://Login.Example.test:8443/a/./b/../signin?next=%2Fhome#done")", true},
      {R"(Url.Segments.Length == 3 && Url.Segments[0] == "/" && Url.Segments[2] == "signin")", true},
      {R"(Url.Segments == Url.Segments)", false},
      {R"(Url == Url)", true},
      {R"(Url.Equals(Url))", true},
      {R"(Url.ToString() == Url.AbsoluteUri)", true},
      {R"(Url.host == null)", true},
      {R"(Cookies == Cookies)", true},
      {R"(Cookies.Count == 2)", true},
      {R"(Cookies["SID"].Value == "abc")", true},
      {R"(Cookies[0].Name == "sid" && Cookies[1].Name == "theme")", true},
      {R"(Cookies["sid"].Secure && Cookies["sid"].HttpOnly)", true},
      {R"(Cookies["theme"].Secure || Cookies["theme"].HttpOnly)", false},
      {R"(Cookies["sid"].Domain == ".example.test" && Cookies["sid"].Path == "/")", true},
      {R"(Cookies["sid"].Expires == null)", true},
      {R"(Cookies["nobody"] == null)", true},
      {R"(Cookies["nobody"].Value == "1")", false},
      {R"(Cookies[null] == null && Cookies[true] == null)", true},
      {R"(Cookies["sid"] == Cookies[0])", true},
      {R"(Cookies["sid"] == Cookies[1])", false},
      {R"(Fields.ContainsKey("user"))", true},
      {R"(Fields.ContainsKey("User"))", false},
      {R"(Fields["user"] == "me")", true},
      {R"(Fields.Count == 1)", true},
      {R"(Fields == Fields)", true},
      {R"(Url.Host.EndsWith(".example.test") && Url.AbsolutePath.Contains("signin") && Cookies["sid"] != null)", true},
  };
  for (const auto& [expression, expected] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(eval(expression), expected);
  }
}

TEST_F(HostExpressions, FailWithTheStandardErrorOfEachFault) {
  auto outOfRange = [this](const std::string& e) { EXPECT_THROW(eval(e), std::out_of_range) << e; };
  auto badCast = [this](const std::string& e) { EXPECT_THROW(eval(e), std::bad_cast) << e; };
  outOfRange(R"(Cookies[5] == null)");
  outOfRange(R"(Cookies[-1] == null)");
  outOfRange(R"(Cookies.get_Item() == null)");
  outOfRange(R"(Url.Segments[3] == "")");
  outOfRange(R"(Fields["nobody"] == "")");
  outOfRange(R"(Fields.ContainsKey())");
  badCast(R"(Fields[1] == "")");
  badCast(R"(Fields[null] == "")");
  badCast(R"(Url.Segments["0"] == "")");
  badCast(R"(Url == Cookies)");
  badCast(R"(Url.Port == 8443)");
  badCast(R"(Url[0] == null)");
  badCast(R"(Cookies["sid"][0] == null)");
  badCast(R"(Cookies["nobody"].Value.Length == 0)");
}

// A sign-in expression with "??" in front and '=' typed for "==" in its last condition: the
// lexer reports and drops the '=', the parse ends at Url.Port, and the repaired expression is
// evaluated: the first of eight cookies that is set, else the conditions on the page, which
// hold. Its repair predicts every "??" operand up to the typo, a few tens of milliseconds.
TEST_F(HostExpressions, AnswerTheRepairOfATypo) {
  // Bounded by a count of the repair's work, which the speed of the machine does not change.
  ztk::test::RepairBoundScope bound(ztk::test::WorkBound);
  std::string expression;
  for (int i = 0; i < 8; ++i) expression += "Cookies?[\"s" + std::to_string(i) + "\"]?.Value ?? ";
  expression +=
      R"(Url.Scheme == "https" && Url.Host == "login.example.test" && Url.AbsolutePath.Contains("signin") && )"
      R"(!Url.Query.Contains("error=") && Cookies["sid"] != null && Fields.Count > 0 || Url.Port = "8443")";
  ASSERT_EQ(expression.size(), 396u);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(eval(expression));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "line 1:388 token recognition error at: '= '\n");
}

TEST_F(HostExpressions, ShowTheirTextForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("" + Url)", "https://Login.Example.test:8443/a/./b/../signin?next=%2Fhome#done"},
      {R"("" + Url.Segments)", "string[3]\n [0] = \"/\"\n [1] = \"a/\"\n [2] = \"signin\"\n"},
      {R"("" + Cookies)",
       "CookieCollection[2]\n [0 : \"sid\"] = \"sid=abc; Domain=.example.test; Path=/; SameSite=Lax; HttpOnly; "
       "Secure\"\n [1 : \"theme\"] = \"theme=dark; Max-Age=60\"\n"},
      {R"(Cookies["theme"].ToString())", "theme=dark; Max-Age=60"},
      {R"("" + Fields)", "Dictionary<string, string>(1) [\"user\"] = \"me\"\n"},
  };
  for (const auto& [expression, expected] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_EQ(DoneEvaluator::EvalString(expression, variables_), expected);
  }
}

TEST_F(HostExpressions, SeeTheFormFieldsCollectedSinceTheLastEvaluation) {
  EXPECT_FALSE(eval(R"(Fields.ContainsKey("otp"))"));
  fields_->emplace("otp", "123456");
  EXPECT_TRUE(eval(R"(Fields.ContainsKey("otp") && Fields["otp"].Length == 6 && Fields.Count == 2)"));
}

}  // namespace
