#include <gtest/gtest.h>

#include <string>

#include "DoneLexer.h"
#include "DoneParser.h"

namespace {

// Lexes `text` into "NAME:text" entries (the token's symbolic name, or its literal name for the
// implicit tokens), separated by blanks.
std::string lex(const std::string& text) {
  antlr4::ANTLRInputStream input(text);
  DoneLexer lexer(&input);
  std::string result;
  for (const auto& token : lexer.getAllTokens()) {
    const auto type = token->getType();
    std::string name = lexer.getVocabulary().getSymbolicName(type);
    if (name.empty()) {
      name = lexer.getVocabulary().getLiteralName(type);
    }
    result += (result.empty() ? "" : " ") + name + ":" + token->getText();
  }
  return result;
}

struct LexCase {
  std::string text;
  std::string tokens;
  std::string stderrText = "";
};

void PrintTo(const LexCase& example, std::ostream* out) {
  // Long generated texts are cut so that test names stay readable.
  const std::string& text = example.text;
  *out << (text.size() > 60 ? text.substr(0, 60) + "..." : text);
}

const LexCase LexCases[] = {
    {"true false null", "BOOL:true BOOL:false NULL:null"},
    {"True FALSE Null nullable trueValue _x9", "ID:True ID:FALSE ID:Null ID:nullable ID:trueValue ID:_x9"},
    {"-3", "INT:-3"},
    {"5-3", "INT:5 INT:-3"},
    {"5 - 3", "INT:5 MINUS:- INT:3"},
    {"-0", "MINUS:- INT:0"},
    {"007 10", "INT:0 INT:0 INT:7 INT:10"},
    {"?? ? && & || | != ! <= < >= > ==",
     "OP_COALESCING:?? INTERR:? OP_AND:&& '&':& OP_OR:|| '|':| OP_NE:!= BANG:! "
     "LE:<= LT:< GE:>= GT:> OP_EQ:=="},
    {"[](). , ; + * / % ^ :",
     "OBKT:[ CBKT:] OPAR:( CPAR:) DOT:. COM:, SCOL:; PLUS:+ STAR:* DIV:/ PERCENT:% CARET:^ "
     "':'::"},
    {"\"a\\\"", "STRING:\"a\\\""},
    {"\"line\nbreak\" \"\"", "STRING:\"line\nbreak\" STRING:\"\""},
    {"a /* x */ b // rest\nc", "ID:a ID:b ID:c"},
    {"a/*/b*/c / d", "ID:a ID:c DIV:/ ID:d"},
    {" \t\r\n", ""},
    {"a = b", "ID:a ID:b", "line 1:2 token recognition error at: '= '\n"},
    {"a#b$c", "ID:a ID:b ID:c", "line 1:1 token recognition error at: '#'\nline 1:3 token recognition error at: '$'\n"},
    {"\xC3\xA9t\xC3\xA9", "ID:t",
     "line 1:0 token recognition error at: '\xC3\xA9'\nline 1:2 token recognition error at: '\xC3\xA9'\n"},
    {"\"open", "", "line 1:0 token recognition error at: '\"open'\n"},
};

class DoneLexerTable : public testing::TestWithParam<LexCase> {};

TEST_P(DoneLexerTable, Tokens) {
  const LexCase& example = GetParam();
  testing::internal::CaptureStderr();
  const std::string tokens = lex(example.text);
  EXPECT_EQ(tokens, example.tokens);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), example.stderrText);
}

INSTANTIATE_TEST_SUITE_P(Texts, DoneLexerTable, testing::ValuesIn(LexCases));

// Token numbers, names and display names that messages and the evaluator rely on.
TEST(DoneVocabulary, NamesAndNumbers) {
  antlr4::ANTLRInputStream input("");
  DoneLexer lexer(&input);
  const auto& vocabulary = lexer.getVocabulary();

  EXPECT_EQ(DoneParser::NULL_, 7);
  EXPECT_EQ(DoneParser::INTERR, 24);
  EXPECT_EQ(DoneParser::WS, 35);
  EXPECT_EQ(vocabulary.getMaxTokenType(), 35u);
  EXPECT_EQ(vocabulary.getSymbolicName(DoneParser::NULL_), "NULL");
  EXPECT_EQ(vocabulary.getDisplayName(DoneParser::NULL_), "'null'");
  EXPECT_EQ(vocabulary.getDisplayName(DoneParser::BOOL), "BOOL");
  EXPECT_EQ(vocabulary.getDisplayName(DoneParser::INTERR), "'\\u003F'");
  EXPECT_EQ(vocabulary.getDisplayName(DoneParser::OP_COALESCING), "'\\u003F\\u003F'");
  EXPECT_EQ(vocabulary.getDisplayName(DoneParser::T__0), "':'");
  EXPECT_EQ(lexer.getRuleNames().size(), 36u);
  EXPECT_EQ(lexer.getRuleNames()[34], "COMMENT");
  EXPECT_EQ(lexer.getGrammarFileName(), "Done.g4");
}

}  // namespace
