#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "Done/BoolObject.h"
#include "Done/DoneEvaluator.h"
#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/StringObject.h"
#include "Exceptions.h"
#include "support/RepairBoundScope.h"

namespace ztk::done {
namespace {

// A host-like object for the tests: named members, and an indexer over the same names that gives
// the null object for an unknown name (as a cookie collection does).
class RecordObject : public BaseObject {
 public:
  explicit RecordObject(std::map<std::string, IObjectPtr> members) : members_(std::move(members)) {}

  IObjectPtr getMember(const std::string& name) override {
    if (name == "get_Item") {
      return std::make_shared<FunctionObject>(shared_from_this(), [this](const ArgumentList& arguments) {
        const auto found = members_.find(argumentAs<StringObject>(arguments, 0).value());
        return found != members_.end() ? found->second : nullptr;
      });
    }
    const auto found = members_.find(name);
    return found != members_.end() ? found->second : nullptr;
  }
  std::string toString() const override { return "Record"; }
  bool equals(const IObjectPtr& other) const override { return other.get() == this; }

 private:
  std::map<std::string, IObjectPtr> members_;
};

IObjectPtr str(std::string value) { return std::make_shared<StringObject>(std::move(value)); }
IObjectPtr integer(std::int32_t value) { return std::make_shared<IntObject>(value); }

// The variables every case sees. X and Y are never defined.
const Variables& pageVariables() {
  static const Variables variables = [] {
    auto cookie = std::make_shared<RecordObject>(std::map<std::string, IObjectPtr>{{"Value", str("1")}});
    Variables result;
    result["Url"] = std::make_shared<RecordObject>(std::map<std::string, IObjectPtr>{
        {"Port", str("443")}, {"Query", str("code=42&state=x")}, {"Host", str("login.example.test")}});
    result["Cookies"] = std::make_shared<RecordObject>(std::map<std::string, IObjectPtr>{{"session", cookie}});
    result["s"] = str("Hello");
    result["e"] = str("\xC3\xA9t\xC3\xA9");  // "été" in UTF-8
    result["n"] = integer(5);
    result["min"] = integer(INT32_MIN);
    result["nul"] = nullptr;
    result["fn"] = std::make_shared<FunctionObject>(nullptr, FunctionObject::Function());
    return result;
  }();
  return variables;
}

enum class Entry { Any, Object, Bool, Int, String };

enum class Kind {
  Absent,
  NullObject,
  Bool,
  Int,
  String,
  Function,
  RuntimeError,
  IllegalArgument,
  InvalidArgument,
  OutOfRange,
  BadCast,
  BadFunctionCall,
  Other,
};

struct Outcome {
  Kind kind = Kind::Absent;
  std::string text;  // value as text, or the exception's message
};

Outcome absent() { return {Kind::Absent, ""}; }
Outcome nullObject() { return {Kind::NullObject, ""}; }
Outcome yes() { return {Kind::Bool, "True"}; }
Outcome no() { return {Kind::Bool, "False"}; }
Outcome integerValue(std::int32_t value) { return {Kind::Int, std::to_string(value)}; }
Outcome text(std::string value) { return {Kind::String, std::move(value)}; }
Outcome function() { return {Kind::Function, "FunctionObject"}; }
Outcome runtimeError(std::string message) { return {Kind::RuntimeError, std::move(message)}; }
Outcome outOfRange(std::string message) { return {Kind::OutOfRange, std::move(message)}; }
Outcome illegalArgument(std::string message) { return {Kind::IllegalArgument, std::move(message)}; }
Outcome badCast() { return {Kind::BadCast, "std::bad_cast"}; }
Outcome badCall() { return {Kind::BadFunctionCall, "bad_function_call"}; }

Outcome describe(const IObjectPtr& object) {
  if (!object) return nullObject();
  if (dynamic_cast<BoolObject*>(object.get())) return {Kind::Bool, object->toString()};
  if (dynamic_cast<IntObject*>(object.get())) return {Kind::Int, object->toString()};
  if (dynamic_cast<StringObject*>(object.get())) return {Kind::String, object->toString()};
  if (dynamic_cast<FunctionObject*>(object.get())) return function();
  return {Kind::Other, object->toString()};
}

Outcome evaluate(Entry entry, const std::string& expression) {
  const Variables& variables = pageVariables();
  try {
    switch (entry) {
      case Entry::Any: {
        const antlrcpp::Any result = DoneEvaluator::EvalAny(expression, variables);
        if (result.isNull()) return absent();
        if (!result.is<IObjectPtr>()) return {Kind::Other, "not an object"};
        return describe(result.as<IObjectPtr>());
      }
      case Entry::Object:
        return describe(DoneEvaluator::EvalObject(expression, variables));
      case Entry::Bool:
        return DoneEvaluator::EvalBool(expression, variables) ? yes() : no();
      case Entry::Int:
        return integerValue(DoneEvaluator::EvalInt(expression, variables));
      case Entry::String:
        return text(DoneEvaluator::EvalString(expression, variables));
    }
  } catch (const std::exception& error) {
    const std::type_info& type = typeid(error);
    const Kind kind = type == typeid(std::runtime_error)                 ? Kind::RuntimeError
                      : type == typeid(antlr4::IllegalArgumentException) ? Kind::IllegalArgument
                      : type == typeid(std::invalid_argument)            ? Kind::InvalidArgument
                      : type == typeid(std::out_of_range)                ? Kind::OutOfRange
                      : type == typeid(std::bad_cast)                    ? Kind::BadCast
                      : type == typeid(std::bad_function_call)           ? Kind::BadFunctionCall
                                                                         : Kind::Other;
    return {kind, error.what()};
  }
  return {Kind::Other, "unreachable"};
}

struct Case {
  std::string expression;
  Outcome expected;
  Entry entry = Entry::Any;
  std::string stderrText = "";  // what the parser writes to standard error
};

std::string repeat(const std::string& part, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += part;
  return result;
}

const std::string ExpectingStart = "expecting {BOOL, 'null', '(', '!', ID, INT, STRING}";

const Case Cases[] = {
    // Literals and names.
    {"true", yes()},
    {"false", no()},
    {"null", nullObject()},
    {"42", integerValue(42)},
    {"-2147483648", integerValue(INT32_MIN)},
    {"2147483647", integerValue(INT32_MAX)},
    {"2147483648", outOfRange("integer literal out of range: 2147483648")},
    {"99999999999999999999", outOfRange("integer literal out of range: 99999999999999999999")},
    {"\"a\\b\"", text("a\\b")},
    {"\"two\nlines\"", text("two\nlines")},
    {"\"\"", text("")},
    {"007", integerValue(0)},
    {"X", absent()},
    {"nul", nullObject()},
    {"True", absent()},
    {"True == true", no()},
    {"(n)", integerValue(5)},

    // Integer arithmetic: 32-bit wrap-around, truncating division, no trap at INT32_MIN / -1.
    {"7 / 2", integerValue(3)},
    {"-7 / 2", integerValue(-3)},
    {"-7 % 2", integerValue(-1)},
    {"7 % -2", integerValue(1)},
    {"2 + 3 * 4", integerValue(14)},
    {"(2 + 3) * 4", integerValue(20)},
    {"10 - 3 - 2", integerValue(5)},
    {"2147483647 + 1", integerValue(INT32_MIN)},
    {"min - 1", integerValue(INT32_MAX)},
    {"65536 * 65536", integerValue(0)},
    {"min * -1", integerValue(INT32_MIN)},
    {"min / -1", integerValue(INT32_MIN)},
    {"min % -1", integerValue(0)},
    {"-2147483648 / -1", integerValue(INT32_MIN)},
    {"5 / 0", runtimeError("division by zero")},
    {"5 % 0", runtimeError("division by zero")},
    {"6 & 3", integerValue(2)},
    {"6 | 3", integerValue(7)},
    {"6 ^ 3", integerValue(5)},
    {"true ^ true", no()},
    {"true & false", no()},
    {"false | true", yes()},
    {"true | 1", badCast()},
    {"1 | true", badCast()},
    {"true + 1", nullObject()},
    {"s - s", nullObject()},
    {"true + 1 + 1", badCast()},
    {"nul + 1", badCast()},
    {"X + 1", badCast()},
    {"1 + X", badCast()},

    // Text: + appends the other value's text.
    {"s + 1", text("Hello1")},
    {"s + true", text("HelloTrue")},
    {"s + s.IndexOf", text("HelloFunctionObject")},
    {"s + -5", text("Hello-5")},
    {"s + nul", badCast()},
    {"1 + s", badCast()},
    {"s < \"z\"", no()},

    // Comparisons and equality.
    {"1 < 2", yes()},
    {"2 <= 2", yes()},
    {"-3 > 2", no()},
    {"3 >= 4", no()},
    {"1 < 2 < 3", yes()},
    {"3 < 2 < 5", no()},
    {"1 < X", badCast()},
    {"nul < 1", badCast()},
    {"1 < nul", badCast()},
    {"1 == 1", yes()},
    {"1 != 1", no()},
    {"1 == \"1\"", badCast()},
    {"\"1\" == 1", badCast()},
    {"s == \"Hello\"", yes()},
    {"s == \"hello\"", no()},
    {"fn == fn", no()},
    {"s.IndexOf == s.IndexOf", no()},
    {"X == null", no()},
    {"X != null", yes()},
    {"X == Y", yes()},
    {"nul == null", yes()},
    {"null == 1", no()},
    {"1 == null", no()},
    {"1 == 1 == 1", yes()},
    {"1 == 2 != 3", no()},
    {"1 < 2 > 0", yes()},
    {"1 == true == 1", badCast()},

    // Logic: booleans only, short circuit, no truthiness.
    {"false && X", no()},
    {"true || X", yes()},
    {"true && X", badCast()},
    {"false || X", badCast()},
    {"true && true && false", no()},
    {"false || false || true", yes()},
    {"1 && true", badCast()},
    {"!true", no()},
    {"!!true", yes()},
    {"!1", badCast()},
    {"!X", badCast()},
    {"!nul", badCast()},
    {"true ? 1 : 2", integerValue(1)},
    {"false ? 1 : 2", integerValue(2)},
    {"1 ? 2 : 3", badCast()},
    {"X ? 2 : 3", badCast()},
    {"true ? 1 : X.Y", integerValue(1)},
    {"false ? X.Y : 2", integerValue(2)},
    {"false ? 1 : true ? 2 : 3", integerValue(2)},
    {"true ? false ? 1 : 2 : 3", integerValue(2)},

    // Null handling: absent versus the null object.
    {"X ?? true", yes()},
    {"X ?? Y ?? 3", integerValue(3)},
    {"nul ?? X.Y", nullObject()},
    {"null ?? true", nullObject()},
    {"X ?? false ? 1 : 2", integerValue(2)},
    {"X?.Y", absent()},
    {"X?.Y.Z", badCast()},
    {"X?[0]", absent()},
    {"X.Y", badCast()},
    {"X[0]", badCast()},
    {"nul.Y", absent()},
    {"nul[0]", absent()},
    {"null.ToString()", badCast()},

    // Members of page objects.
    {"Url.Port == \"443\"", yes()},
    {"Url.Query.Contains(\"code=\") && Url.Host.EndsWith(\".example.test\")", yes()},
    {"Url.Missing", nullObject()},
    {"Cookies[\"session\"].Value == \"1\"", yes()},
    {"Cookies[\"sid\"]", nullObject()},
    {"Cookies[\"sid\"].Value", absent()},
    {"Cookies[\"sid\"].Value == \"1\"", no()},
    {"Cookies[\"sid\"].Value.Length", badCast()},
    {"Cookies[\"sid\"]?.Value?.Length", absent()},
    {"Cookies?[\"sid\"]?.Value ?? \"none\"", text("none")},
    {"Cookies[1]", badCast()},
    {"Cookies[]", badCast(), Entry::Any, "line 1:8 mismatched input ']' " + ExpectingStart + "\n"},

    // Members of texts (byte semantics).
    {"\"abc\".Length", integerValue(3)},
    {"e.Length", integerValue(5)},
    {"e[0]", integerValue(-61)},
    {"e.get_Item(0)", integerValue(-61)},
    {"\"abc\"[1]", integerValue(98)},
    {"\"abc\"[3]", outOfRange("get_Item: position 3 outside the text")},
    {"\"abc\"[-1]", outOfRange("get_Item: position -1 outside the text")},
    {"\"abc\"[\"a\"]", badCast()},
    {"\"abc\"[null]", badCast()},
    {"\"abcabc\".IndexOf(\"c\")", integerValue(2)},
    {"\"abc\".IndexOf(\"x\")", integerValue(-1)},
    {"\"abc\".IndexOf(\"\")", integerValue(0)},
    {"\"abc\".IndexOf()", outOfRange("missing argument 1")},
    {"\"abc\".IndexOf(1)", badCast()},
    {"\"abc\".Contains(\"\")", yes()},
    {"\"abc\".Contains(\"bc\", 7)", yes()},
    {"\"ab\".StartsWith(\"abc\")", no()},
    {"\"abc\".StartsWith(\"ab\")", yes()},
    {"\"abc\".EndsWith(\"\")", yes()},
    {"\"abc\".EndsWith(\"b\")", no()},
    {"s.Substring(1)", text("ello")},
    {"s.Substring(1, 2)", text("el")},
    {"s.Substring(1, 100)", text("ello")},
    {"s.Substring(1, -1)", text("ello")},
    {"s.Substring(1, 2147483647)", text("ello")},
    {"s.Substring(1, 2, 3)", text("ello")},
    {"s.Substring(5)", text("")},
    {"s.Substring(6)", outOfRange("Substring: start 6 outside the text")},
    {"s.Substring(-1)", outOfRange("Substring: start -1 outside the text")},
    {"s.Substring()", outOfRange("missing argument 1")},
    {"s.Substring(\"1\")", badCast()},
    {"s.Substring(1, \"2\")", badCast()},
    {"\"MiXed \xC3\x89t\xC3\xA9\".ToLowerInvariant()", text("mixed \xC3\x89t\xC3\xA9")},
    {"\"MiXed \xC3\xA9t\xC3\xA9\".ToUpperInvariant(1, X ?? 2)", text("MIXED \xC3\xA9T\xC3\xA9")},
    {"\"abcdefghijklmnopqrstuvwxyzabcdefghijklmn\".ToUpperInvariant()",
     text("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN")},
    {"\"abc\".Length()", badCast()},
    {"\"abc\".Nope", nullObject()},
    {"\"abc\".IndexOf", function()},
    {"\"abc\".IndexOf", runtimeError("invalid result - not a BoolObject *"), Entry::Bool},

    // Built-in members of every object.
    {"true.ToString()", text("True")},
    {"-5.ToString()", text("-5")},
    {"\"abc\".ToString()", text("abc")},
    {"fn.ToString(1, 2)", text("FunctionObject")},
    {"s.Equals(\"Hello\")", yes()},
    {"s.Equals(null)", no()},
    {"s.Equals()", outOfRange("Equals: missing argument 1")},
    {"s.Equals(1)", badCast()},
    {"fn.Equals(fn)", no()},
    {"1.Equals(1, X ?? 0)", yes()},
    {"Url.ToString()", text("Record")},

    // Calls.
    {"fn()", badCall()},
    {"n()", badCast()},
    {"X()", badCast()},
    {"nul()", badCast()},
    {"5[0]", badCast()},
    {"s.IndexOf(X)", badCast()},

    // Result checks of the typed entries.
    {"X", runtimeError("invalid result - missing value"), Entry::Object},
    {"X", runtimeError("invalid result - missing value"), Entry::Bool},
    {"X?.Y", runtimeError("invalid result - missing value"), Entry::String},
    {"null", nullObject(), Entry::Object},
    {"null", runtimeError("invalid result - not a BoolObject *"), Entry::Bool},
    {"1", runtimeError("invalid result - not a BoolObject *"), Entry::Bool},
    {"null ?? true", runtimeError("invalid result - not a BoolObject *"), Entry::Bool},
    {"true", runtimeError("invalid result - not an IntObject *"), Entry::Int},
    {"1", runtimeError("invalid result - not a StringObject *"), Entry::String},
    {"Url", runtimeError("invalid result - not a StringObject *"), Entry::String},
    {"1 + 2", integerValue(3), Entry::Int},
    {"s + \"!\"", text("Hello!"), Entry::String},
    {"Url?.Port == \"443\"", yes(), Entry::Bool},

    // Only the first complete expression is read; nothing is reported for the rest.
    {"5-3", integerValue(5)},
    {"5 - 3", integerValue(2)},
    {"n-1", integerValue(5)},
    {"a; b", absent()},
    {"true false", yes(), Entry::Bool},
    {"a /* note */ == b // rest", yes()},
    {"   ", runtimeError("invalid result - missing value"), Entry::Bool,
     "line 1:3 mismatched input '<EOF>' " + ExpectingStart + "\n"},

    // Syntax errors: one line each on standard error, the repaired tree is evaluated.
    {"", runtimeError("invalid result - missing value"), Entry::Bool,
     "line 1:0 mismatched input '<EOF>' " + ExpectingStart + "\n"},
    {"// only a comment", absent(), Entry::Any, "line 1:17 mismatched input '<EOF>' " + ExpectingStart + "\n"},
    {"- 5", integerValue(5), Entry::Any, "line 1:0 extraneous input '-' " + ExpectingStart + "\n"},
    {"n +", badCast(), Entry::Any, "line 1:3 mismatched input '<EOF>' " + ExpectingStart + "\n"},
    // '=' may begin "==", so the lexer reports (and drops) it together with the character after it.
    {"n = 5", integerValue(5), Entry::Any, "line 1:2 token recognition error at: '= '\n"},
    {"n =5", integerValue(5), Entry::Any, "line 1:2 token recognition error at: '=5'\n"},
    {"(n", integerValue(5), Entry::Any, "line 1:2 missing ')' at '<EOF>'\n"},
    {"s.", absent(), Entry::Any, "line 1:2 missing ID at '<EOF>'\n"},
    {"true ? 1", yes()},
    {"false ? 1 :", no()},
    {"X ??", absent(), Entry::Any, "line 1:4 mismatched input '<EOF>' " + ExpectingStart + "\n"},
    {"1 +* 2", integerValue(3), Entry::Any, "line 1:3 extraneous input '*' " + ExpectingStart + "\n"},
    {"(1 2)", integerValue(1), Entry::Any, "line 1:3 extraneous input '2' expecting ')'\n"},
    {"s[1", integerValue(101), Entry::Any, "line 1:3 missing ']' at '<EOF>'\n"},
    {"s.Substring(1,, 2)", text("el"), Entry::Any, "line 1:14 extraneous input ',' " + ExpectingStart + "\n"},
    {"s.Length.", absent(), Entry::Any, "line 1:9 missing ID at '<EOF>'\n"},
    {"true &&", badCast(), Entry::Any, "line 1:7 mismatched input '<EOF>' " + ExpectingStart + "\n"},
    {"!", badCast(), Entry::Any, "line 1:1 mismatched input '<EOF>' " + ExpectingStart + "\n"},
    {")", absent(), Entry::Any, "line 1:0 mismatched input ')' " + ExpectingStart + "\n"},
    {"#true", yes(), Entry::Any, "line 1:0 token recognition error at: '#'\n"},
    // Deep nesting is bounded instead of overflowing the stack.
    {std::string(60, '(') + "1" + std::string(60, ')'), integerValue(1)},
    {std::string(100, '(') + "1" + std::string(100, ')'), runtimeError("expression nested too deeply")},
    {std::string(500, '!') + "true", yes()},
    {std::string(100000, '!') + "true", runtimeError("expression nested too deeply")},
    {std::string(100000, '('), runtimeError("expression nested too deeply")},
    {repeat("X ?? ", 40) + "1", integerValue(1)},
    {repeat("X ?? ", 2000) + "1", runtimeError("expression nested too deeply")},
    // A malformed "??" is repaired as the runtime's default error strategy repairs it, with
    // full-context prediction: here the left operand alone.
    {"true ?? ?", yes(), Entry::Bool, "line 1:8 mismatched input '?' " + ExpectingStart + "\n"},
    // Repairing costs twice as much with every further "??": a malformed text is repaired up to a
    // bound on the CPU time of that work, which short chains stay far within, and refused beyond
    // it, silently.
    {repeat("X ?? ", 9) + ")", runtimeError("invalid result - missing value"), Entry::Bool,
     "line 1:45 mismatched input ')' " + ExpectingStart + "\n"},
    {repeat("X ?? ", 9) + "n ? c", integerValue(5)},
    {"- n ; " + repeat("X ?? ", 9) + "X", integerValue(5), Entry::Any,
     "line 1:0 extraneous input '-' " + ExpectingStart + "\n"},
    {repeat("X ?? ", 16) + ")", runtimeError("malformed expression too costly to repair"), Entry::Bool},
    {repeat("1 + ", 5000) + "1", integerValue(5001)},

    // Input text: a leading byte-order mark is dropped; text that is not UTF-8 is rejected.
    {"\xEF\xBB\xBFtrue", yes()},
    {"\"\xFF\"", illegalArgument("UTF-8 string contains an illegal byte sequence"), Entry::Bool},
    {"\"\xED\xA0\x80\" == s", illegalArgument("UTF-8 string contains an illegal byte sequence"), Entry::Bool},
    {"e == \"\xC3\xA9t\xC3\xA9\"", yes(), Entry::Bool},

    {"\"open", absent(), Entry::Any,
     "line 1:0 token recognition error at: '\"open'\n"
     "line 1:5 mismatched input '<EOF>' " +
         ExpectingStart + "\n"},
};

void PrintTo(const Case& example, std::ostream* out) {
  // Long generated texts are cut so that test names stay readable.
  const std::string& text = example.expression;
  *out << (text.size() > 60 ? text.substr(0, 60) + "..." : text);
}

class DoneEvaluatorTable : public testing::TestWithParam<Case> {};

TEST_P(DoneEvaluatorTable, EvaluatesAsExpected) {
  const Case& example = GetParam();
  // Repairs bounded by a count of their work, not by the CPU time they use, so that no verdict
  // depends on the speed of the machine (sixteen "??" go far past the count, nine stay within it).
  testing::internal::CaptureStderr();
  const Outcome outcome = [&] {
    test::RepairBoundScope bound(test::WorkBound);
    return evaluate(example.entry, example.expression);
  }();
  const std::string written = testing::internal::GetCapturedStderr();

  EXPECT_EQ(outcome.kind, example.expected.kind) << outcome.text;
  EXPECT_EQ(outcome.text, example.expected.text);
  EXPECT_EQ(written, example.stderrText);
}

INSTANTIATE_TEST_SUITE_P(Expressions, DoneEvaluatorTable, testing::ValuesIn(Cases));

}  // namespace
}  // namespace ztk::done
