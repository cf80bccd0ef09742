#include <gtest/gtest.h>

#include <string>

#include "Done/ParsedStatement.h"

namespace ztk::done {
namespace {

// A tree in brackets, with every chain of single-child contexts collapsed into its one child,
// so that "5 - 3" reads (additive_expression 5 - 3).
std::string shape(antlr4::tree::ParseTree* node, DoneParser& parser) {
  if (node->children.size() == 1) return shape(node->children.front(), parser);
  auto* context = dynamic_cast<antlr4::ParserRuleContext*>(node);
  if (context == nullptr) return node->getText();
  std::string text = "(" + parser.getRuleNames()[context->getRuleIndex()];
  for (auto* child : node->children) text += " " + shape(child, parser);
  return text + ")";
}

struct Parsed {
  std::string shape;
  std::string full;  // the whole tree as the runtime prints it
  std::string stderrText;
  bool sll;
};

Parsed parse(const std::string& text, ParsedStatement::Stages stages) {
  testing::internal::CaptureStderr();
  const ParsedStatement parsed(text, stages);
  Parsed result{shape(parsed.tree(), parsed.parser()), parsed.tree()->toStringTree(&parsed.parser()), "",
                parsed.parsedWithSll()};
  result.stderrText = testing::internal::GetCapturedStderr();
  return result;
}

struct ShapeCase {
  std::string text;
  std::string shape;
};

class WellFormed : public testing::TestWithParam<ShapeCase> {};

// Well-formed texts keep the first stage's tree, which is the tree full-context prediction gives.
TEST_P(WellFormed, KeepTheSllTreeOfFullContextShape) {
  const ShapeCase& example = GetParam();
  const Parsed fast = parse(example.text, ParsedStatement::Stages::SllFirst);
  const Parsed full = parse(example.text, ParsedStatement::Stages::FullContextOnly);
  EXPECT_TRUE(fast.sll);
  EXPECT_FALSE(full.sll);
  EXPECT_EQ(fast.shape, example.shape);
  EXPECT_EQ(fast.full, full.full);
  EXPECT_EQ(fast.stderrText, "");
  EXPECT_EQ(full.stderrText, "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormed,
    testing::Values(
        ShapeCase{"5 - 3", "(additive_expression 5 - 3)"}, ShapeCase{"5-3", "5"}, ShapeCase{"x-1", "x"},
        ShapeCase{"a b", "a"}, ShapeCase{"a; b", "a"}, ShapeCase{"007", "0"},
        ShapeCase{"a ?? b ? c : d", "(conditional_expression (null_coalescing_expression a ?? b) ? c : d)"},
        ShapeCase{"a ?? b ?? c", "(null_coalescing_expression a ?? (null_coalescing_expression b ?? c))"},
        ShapeCase{"a ? b ? c : d : e", "(conditional_expression a ? (conditional_expression b ? c : d) : e)"},
        ShapeCase{"a ? b : c ? d : e", "(conditional_expression a ? b : (conditional_expression c ? d : e))"},
        ShapeCase{"!!a", "(unary_expression ! (unary_expression ! a))"},
        ShapeCase{"a < b < c", "(relational_expression a < b < c)"},
        ShapeCase{"a /* note */ == b // rest", "(equality_expression a == b)"},
        ShapeCase{"x[1, 2]", "(primary_expression x (bracket_expression [ (argument_list 1 , 2) ]))"},
        ShapeCase{"a?.b", "(primary_expression a (member_access ? . b))"},
        ShapeCase{"a.b(c)[d]",
                  "(primary_expression a (member_access . b) (method_invocation ( c )) (bracket_expression [ d ]))"},
        ShapeCase{"f()", "(primary_expression f (method_invocation ( )))"},
        ShapeCase{"(a)(b)", "(primary_expression (primary_expression_start ( a )) (method_invocation ( b )))"},
        ShapeCase{"x.F(y)(z) w",
                  "(primary_expression x (member_access . F) (method_invocation ( y )) "
                  "(method_invocation ( z )))"},
        ShapeCase{"Cookies?[\"sid\"]?.Value ?? \"none\"",
                  "(null_coalescing_expression (primary_expression Cookies (bracket_expression ? [ \"sid\" ]) "
                  "(member_access ? . Value)) ?? \"none\")"},
        ShapeCase{"!Fields.ContainsKey(\"user\") || Url.Query.Contains(\"code=\")",
                  "(conditional_or_expression (unary_expression ! (primary_expression Fields (member_access . "
                  "ContainsKey) (method_invocation ( \"user\" )))) || (primary_expression Url (member_access . Query) "
                  "(member_access . Contains) (method_invocation ( \"code=\" ))))"},
        ShapeCase{"Host == \"h\" && Path.StartsWith(\"/s\") && State != \"e\"",
                  "(conditional_and_expression (equality_expression Host == \"h\") && (primary_expression Path "
                  "(member_access . StartsWith) (method_invocation ( \"/s\" ))) && (equality_expression State != "
                  "\"e\"))"}));

// Malformed texts, and texts whose unread rest does not lex, are parsed again in full: the
// repaired tree and the lines on standard error are those of full-context parsing alone.
class Malformed : public testing::TestWithParam<std::string> {};

TEST_P(Malformed, AreParsedAgainWithFullContextAndItsMessages) {
  const Parsed fast = parse(GetParam(), ParsedStatement::Stages::SllFirst);
  const Parsed full = parse(GetParam(), ParsedStatement::Stages::FullContextOnly);
  EXPECT_FALSE(fast.sll);
  EXPECT_EQ(fast.full, full.full);
  EXPECT_EQ(fast.stderrText, full.stderrText);
}

INSTANTIATE_TEST_SUITE_P(Texts, Malformed,
                         testing::Values("", "- 5", "n +", "(1 2)", "s.Substring(1,, 2)", "a = b", "#true", "(n",
                                         "\"open", "Cookies[]", "1 +* 2", "X ??", "a b = c",
                                         "Url.Host.Contains(\"a\") $", "x.F(y) $ z"));

TEST(ParsedStatement, KeepsTheMessagesOfEachRejection) {
  const std::string deep = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_THROW(ParsedStatement{deep}, std::runtime_error);
  EXPECT_THROW(ParsedStatement{"\"\xFF\""}, std::range_error);
  // A leading byte-order mark is dropped, also on the first stage's road.
  const ParsedStatement withMark(
      "\xEF\xBB\xBF"
      "a.b");
  EXPECT_EQ(shape(withMark.tree(), withMark.parser()), "(primary_expression a (member_access . b))");
}

}  // namespace
}  // namespace ztk::done
