#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Done/ParsedStatement.h"
#include "DoneLexer.h"
#include "Exceptions.h"
#include "support/RepairBoundScope.h"

namespace ztk::done {
namespace {

using test::RepairBoundScope;
using test::TestRepairWork;
using test::WorkBound;

// And one whose CPU time is spent before it begins, with no untimed work: the parse is refused at
// the first reading of the clock after its start, whatever its work up to there.
const ParsedStatement::RepairBound NoCpuTime{std::chrono::nanoseconds(0), UINT64_MAX, 0};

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

// The generated parser alone over the runtime's own streams, with its default prediction, error
// strategy and console listeners: what every parse of a text must come out as.
struct ReferenceParse {
  explicit ReferenceParse(const std::string& text)
      : input(text), lexer(&input), tokens(&lexer), parser(&tokens), tree(parser.statement()) {}

  antlr4::ANTLRInputStream input;
  DoneLexer lexer;
  antlr4::CommonTokenStream tokens;
  DoneParser parser;
  DoneParser::StatementContext* tree;
};

Parsed reference(const std::string& text) {
  testing::internal::CaptureStderr();
  ReferenceParse parsed(text);
  Parsed result{shape(parsed.tree, parsed.parser), parsed.tree->toStringTree(&parsed.parser), "", false};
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
  const Parsed plain = reference(example.text);
  EXPECT_TRUE(fast.sll);
  EXPECT_FALSE(full.sll);
  EXPECT_EQ(fast.shape, example.shape);
  EXPECT_EQ(fast.full, plain.full);
  EXPECT_EQ(full.full, plain.full);
  EXPECT_EQ(fast.stderrText, "");
  EXPECT_EQ(full.stderrText, "");
  EXPECT_EQ(plain.stderrText, "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormed,
    testing::Values(
        ShapeCase{"5 - 3", "(additive_expression 5 - 3)"}, ShapeCase{"5-3", "5"}, ShapeCase{"x-1", "x"},
        ShapeCase{"a b", "a"}, ShapeCase{"a; b", "a"}, ShapeCase{"007", "0"},
        ShapeCase{"a ?? b ? c : d", "(conditional_expression (null_coalescing_expression a ?? b) ? c : d)"},
        ShapeCase{"a ?? b ?? c", "(null_coalescing_expression a ?? (null_coalescing_expression b ?? c))"},
        // The rest after a complete expression stays unread, also where it cannot follow.
        ShapeCase{"a ?? b ? c : d : e", "(conditional_expression (null_coalescing_expression a ?? b) ? c : d)"},
        ShapeCase{"f(a ?? , b)", "f"},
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
// repaired tree and the lines on standard error are those of the generated parser alone.
class Malformed : public testing::TestWithParam<std::string> {};

TEST_P(Malformed, AreParsedAgainAsTheGeneratedParserParsesThem) {
  const RepairBoundScope bound(WorkBound);
  const Parsed fast = parse(GetParam(), ParsedStatement::Stages::SllFirst);
  const Parsed full = parse(GetParam(), ParsedStatement::Stages::FullContextOnly);
  const Parsed plain = reference(GetParam());
  EXPECT_FALSE(fast.sll);
  EXPECT_EQ(fast.full, plain.full);
  EXPECT_EQ(fast.stderrText, plain.stderrText);
  EXPECT_EQ(full.full, plain.full);
  EXPECT_EQ(full.stderrText, plain.stderrText);
}

INSTANTIATE_TEST_SUITE_P(Texts, Malformed,
                         testing::Values("", "- 5", "n +", "(1 2)", "s.Substring(1,, 2)", "a = b", "#true", "(n",
                                         "\"open", "Cookies[]", "1 +* 2", "X ??", "a b = c",
                                         "Url.Host.Contains(\"a\") $", "x.F(y) $ z"));

// Malformed texts with "??": the choice of the operator's right operand is predicted as the
// generated parser predicts it, also where the text goes wrong after it.
INSTANTIATE_TEST_SUITE_P(Coalescing, Malformed,
                         testing::Values("true ?? ?", "X ?? (true ?? ?)", "X ?? ? 1 : 2", "a ?? )", "a ?? b ??",
                                         "a ?? b ? c", "a ?? b ? c :", "a ?? (b ?? ) ?? c", "(a ?? ?) ?? b",
                                         "a ?? b ?? ? 1 : 2", "X ?? true ? : 1", "a ?? [b] ?? c", "a ?? b = c",
                                         "a ?? .b", "X ?? ?.b", "a ?? !", "a ?? b ? c ?? : d"));

// Texts with more "??" than real expressions hold, which the first stage gives up on, within
// the bound on the repair: the default parse reads the first without a message (its
// full-context prediction leaves the last "? c" unread), reports only the '-' of the second, and
// repairs chains of eight and twelve; "??" in strings and comments are no operators.
INSTANTIATE_TEST_SUITE_P(ManyCoalescings, Malformed,
                         testing::Values("a ?? a ?? a ?? a ?? a ?? a ?? a ?? a ?? a ?? a ? c",
                                         "- a ; x ?? x ?? x ?? x ?? x ?? x ?? x ?? x ?? x ?? x",
                                         "X ?? X ?? X ?? X ?? X ?? X ?? X ?? X ?? )",
                                         "X ?? X ?? X ?? X ?? X ?? X ?? X ?? X ?? X ?? X ?? X ?? X ?? )",
                                         "\"?? ?? ?? ?? ?? ?? ?? ?? ??\" ?? /* ?? ?? */ X ?? )"));

// A sign-in expression as a back-end writes one, of `size` bytes: the first of `coalescings`
// cookies that is set, else conditions on the page's address joined by "&&", the last of them
// with '=' typed for "==". The lexer reports and drops the '=', so the first stage gives up;
// the parse ends there, and the repair predicts each "??" operand with full context up to it.
std::string loginWithTypo(int coalescings, size_t size) {
  const std::string conditions[] = {"Url.Query.Contains(\"code=\")", "!Url.Query.Contains(\"error=\")"};
  std::string text;
  for (int i = 0; i < coalescings; ++i) text += "Cookies?[\"s" + std::to_string(i) + "\"]?.Value ?? ";
  text += conditions[0];
  const std::string typo = " && Url.Path = \"/signin/done\"";
  for (size_t i = 1; text.size() + 4 + conditions[i % 2].size() + typo.size() <= size; ++i) {
    text += " && " + conditions[i % 2];
  }
  // The path takes up what is left of the size.
  return text + " && Url.Path = \"/signin/" + std::string(size - text.size() - typo.size(), 'x') + "done\"";
}

// Malformed texts whose repair predicts "??" operands across much of the text, some tens of
// milliseconds of work: 348 bytes with eight "??", 851 with six, 2 KB with four and 7.2 KB with
// one, each with one '=' typed for "==". They are repaired as the generated parser repairs them.
INSTANTIATE_TEST_SUITE_P(CostlyRepairs, Malformed,
                         testing::Values(loginWithTypo(8, 348), loginWithTypo(6, 851), loginWithTypo(4, 2048),
                                         loginWithTypo(1, 7200)));

TEST(ParsedStatement, KeepsTheMessagesOfEachRejection) {
  const std::string deep = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_THROW(ParsedStatement{deep}, std::runtime_error);
  EXPECT_THROW(ParsedStatement{"\"\xFF\""}, antlr4::IllegalArgumentException);
  // A leading byte-order mark is dropped, also on the first stage's road.
  const ParsedStatement withMark(
      "\xEF\xBB\xBF"
      "a.b");
  EXPECT_EQ(shape(withMark.tree(), withMark.parser()), "(primary_expression a (member_access . b))");
}

// Everything a parse gives a caller: the tree, where each of its tokens was read, the lines on
// standard error, the stage, or the rejection.
struct ParseOutcome {
  std::string tree;
  std::string tokens;
  std::string stderrText;
  bool sll = false;
  std::string rejection;

  bool operator==(const ParseOutcome&) const = default;
};

void describeTokens(antlr4::tree::ParseTree* node, std::string& out) {
  if (auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(node)) {
    const antlr4::Token* token = terminal->getSymbol();
    out += token->getText() + "@" + std::to_string(token->getLine()) + ":" +
           std::to_string(token->getCharPositionInLine()) + "[" + std::to_string(token->getStartIndex()) + "," +
           std::to_string(token->getStopIndex()) + "]#" + std::to_string(token->getTokenIndex()) + " ";
  }
  for (auto* child : node->children) describeTokens(child, out);
}

void describe(DoneParser::StatementContext* tree, DoneParser& parser, ParseOutcome& outcome) {
  outcome.tree = tree->toStringTree(&parser);
  describeTokens(tree, outcome.tokens);
}

void describe(const ParsedStatement& parsed, ParseOutcome& outcome) {
  describe(parsed.tree(), parsed.parser(), outcome);
  outcome.sll = parsed.parsedWithSll();
}

ParseOutcome outcomeOf(const std::string& text, bool captureStderr) {
  ParseOutcome outcome;
  if (captureStderr) testing::internal::CaptureStderr();
  try {
    const ParsedStatement parsed(text);
    describe(parsed, outcome);
  } catch (const std::exception& error) {
    outcome.rejection = error.what();
  }
  if (captureStderr) outcome.stderrText = testing::internal::GetCapturedStderr();
  return outcome;
}

// What the generated parser alone gives for `text`, with the lines it writes.
ParseOutcome referenceOutcome(const std::string& text) {
  ParseOutcome outcome;
  testing::internal::CaptureStderr();
  {
    ReferenceParse plain(text);
    describe(plain.tree, plain.parser, outcome);
  }
  outcome.stderrText = testing::internal::GetCapturedStderr();
  return outcome;
}

// Valid texts, texts repaired in the second stage (also one whose first stage reads a tree but
// whose rest does not lex, and multi-line ones), and rejections in either stage.
const std::vector<std::string> ReparsedTexts = {"Host == \"h\" && Path.StartsWith(\"/s\") && State != \"e\"",
                                                "x.F(y)(z) w",
                                                "a\n  /* note */ ?? b ? c : d // rest",
                                                "n +",
                                                "a\n  = b",
                                                "x.F(y) $ z",
                                                "\"open",
                                                "Cookies?[\"sid\"]?.Value ?? \"none\"",
                                                "",
                                                std::string(100, '(') + "1" + std::string(100, ')'),
                                                "\"\xFF\"",
                                                "\"caf\xC3\xA9\" == s",
                                                "\xEF\xBB\xBF"
                                                "a.b",
                                                "(1 2)",
                                                "1 +* 2"};

// A recogniser goes on to later parses on its thread; each of them must come out exactly as a
// parse by a recogniser that never parsed anything before does (one on a new thread).
TEST(ParsedStatement, ReusedRecognisersParseAsFreshOnes) {
  std::vector<ParseOutcome> fresh;
  for (const std::string& text : ReparsedTexts) {
    std::thread([&] { fresh.push_back(outcomeOf(text, true)); }).join();
  }
  ASSERT_EQ(fresh.size(), ReparsedTexts.size());
  EXPECT_TRUE(fresh[0].sll);
  EXPECT_FALSE(fresh[3].sll);
  EXPECT_NE(fresh[4].stderrText, "");
  EXPECT_EQ(fresh[9].rejection, "expression nested too deeply");
  EXPECT_NE(fresh[10].rejection, "");

  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < ReparsedTexts.size(); ++i) {
      EXPECT_EQ(outcomeOf(ReparsedTexts[i], true), fresh[i]) << "round " << round << ": " << ReparsedTexts[i];
    }
  }

  // Statements alive at the same time on one thread each keep their own tree.
  std::vector<std::unique_ptr<ParsedStatement>> alive;
  std::vector<size_t> aliveIndex;
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < ReparsedTexts.size(); ++i) {
    if (!fresh[i].rejection.empty()) continue;
    alive.push_back(std::make_unique<ParsedStatement>(ReparsedTexts[i]));
    aliveIndex.push_back(i);
  }
  testing::internal::GetCapturedStderr();
  for (size_t k = 0; k < alive.size(); ++k) {
    ParseOutcome outcome;
    describe(*alive[k], outcome);
    outcome.stderrText = fresh[aliveIndex[k]].stderrText;
    EXPECT_EQ(outcome, fresh[aliveIndex[k]]) << ReparsedTexts[aliveIndex[k]];
  }
  alive.clear();

  // Two threads at once, each twice over every text. Their lines on standard error may
  // interleave, so those are compared as a whole: the same characters, as many times.
  std::vector<ParseOutcome> results[2];
  testing::internal::CaptureStderr();
  {
    std::vector<std::thread> threads;
    for (auto& result : results) {
      threads.emplace_back([&result] {
        for (int round = 0; round < 2; ++round) {
          for (const std::string& text : ReparsedTexts) result.push_back(outcomeOf(text, false));
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::string written = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int times = 0; times < 4; ++times) {
    for (const ParseOutcome& outcome : fresh) expected += outcome.stderrText;
  }
  std::sort(written.begin(), written.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), 2 * ReparsedTexts.size());
    for (size_t i = 0; i < result.size(); ++i) {
      ParseOutcome want = fresh[i % ReparsedTexts.size()];
      want.stderrText.clear();
      EXPECT_EQ(result[i], want) << ReparsedTexts[i % ReparsedTexts.size()];
    }
  }
}

// Random token strings with "??", most of them malformed, each parsed as the evaluator parses
// it and by the generated parser alone: the same tree, the same tokens and the same lines.
struct RandomTexts {
  int rounds;
  size_t maxWords;  // besides the "??"
  size_t minCoalescings;
  size_t maxCoalescings;
  bool inserted;  // the "??" go between the words, or in place of some of them
};

void PrintTo(const RandomTexts& kind, std::ostream* out) {
  *out << kind.rounds << " texts of up to " << kind.maxWords << " words with " << kind.minCoalescings << " to "
       << kind.maxCoalescings << " coalescings";
}

class RandomTextsWithCoalescing : public testing::TestWithParam<RandomTexts> {};

TEST_P(RandomTextsWithCoalescing, ParseAsTheGeneratedParserParsesThem) {
  const RepairBoundScope bound(WorkBound);
  const RandomTexts& kind = GetParam();
  const std::vector<std::string> words = {"a", "1", "\"s\"", "true", "null", "?", "?",  "??", ":",  ":", "(", ")",
                                          "[", "]", ".",     ",",    "+",    "!", "==", "&&", "||", "&", "=", "#"};
  std::mt19937 random(49);
  int reparsed = 0;
  int differing = 0;
  for (int round = 0; round < kind.rounds; ++round) {
    std::vector<std::string> picked(1 + random() % kind.maxWords);
    for (auto& word : picked) word = words[random() % words.size()];
    const size_t coalescings = kind.minCoalescings + random() % (kind.maxCoalescings - kind.minCoalescings + 1);
    for (size_t k = 0; k < coalescings; ++k) {
      if (kind.inserted) {
        picked.insert(picked.begin() + static_cast<std::ptrdiff_t>(random() % (picked.size() + 1)), "??");
      } else {
        picked[random() % picked.size()] = "??";
      }
    }
    std::string text;
    for (const auto& word : picked) text += (text.empty() ? "" : " ") + word;

    const ParseOutcome expected = referenceOutcome(text);
    ParseOutcome outcome = outcomeOf(text, true);
    if (!outcome.sll) ++reparsed;
    outcome.sll = false;
    if (outcome != expected && ++differing <= 5) {
      ADD_FAILURE() << text << "\n  got      " << outcome.tree << "\n"
                    << outcome.stderrText << "  expected " << expected.tree << "\n"
                    << expected.stderrText;
    }
  }
  EXPECT_EQ(differing, 0);
  // Most of the texts went through the second stage.
  EXPECT_GT(reparsed, kind.rounds / 2);
}

// Short texts with a few "??"; and texts with nine to twelve, more than any real expression has,
// where the second stage's work doubles with each further one.
INSTANTIATE_TEST_SUITE_P(Texts, RandomTextsWithCoalescing,
                         testing::Values(RandomTexts{2000, 10, 1, 3, false}, RandomTexts{300, 12, 9, 12, true}));

// A chain of `count` "X ??" before `end`.
std::string chain(int count, const std::string& end) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "X ?? ";
  return text + end;
}

// `coalescings` "X ??", then a sum of `size` bytes in all whose last operand is missing (the
// benchmark's shape).
std::string coalescingSum(int coalescings, size_t size) {
  std::string text = chain(coalescings, "");
  while (text.size() + 4 < size) text += "a + ";
  return text + ")";
}

// A sign-in expression of about `size` bytes, the first of `coalescings` cookies that is set,
// else conditions joined by "&&": with a "(" before it that is never closed, or with a dangling
// "&&" at its end. The repair predicts each "??" operand to the end of the text.
std::string loginAfterCookies(int coalescings, size_t size, const std::string& before, const std::string& after) {
  std::string text = before;
  for (int i = 0; i < coalescings; ++i) text += "Cookies?[\"s" + std::to_string(i) + "\"]?.Value ?? ";
  text += "Url.Query.Contains(\"code=\")";
  while (text.size() + after.size() < size) text += " && !Url.Query.Contains(\"error=\")";
  return text + after;
}

// Texts whose repair would go far past that of any real expression. Their repair predicts each
// "??" operand against the whole rest of the text, at a cost that doubles with every further
// "??" and grows with the length of the text: chains of sixteen or more, a sign-in expression
// with a typo like those repaired above but of 72 KB, long sums after eight or twelve "??", and
// short sign-in expressions with a "(" not closed before twelve "??" or a dangling "&&" after
// eleven.
std::vector<std::string> costlyRepairs() {
  return {chain(16, ")"),          chain(40, "?"),
          chain(30, "1 $"),        "(- 5) ?? " + chain(16, ")"),
          coalescingSum(8, 7200),  coalescingSum(8, 72000),
          loginWithTypo(1, 72000), loginAfterCookies(12, 818, "(", ""),
          coalescingSum(12, 7200), loginAfterCookies(11, 1024, "", " &&")};
}

// The two refusals for cost: in the repair, or in the first stage, where a text that is not yet
// known to be malformed may use up the work first (a long one under a small bound).
bool refusedForCost(const std::string& message) {
  return message == "malformed expression too costly to repair" || message == "expression too costly to parse";
}

// Each of the texts is refused, however far its repair had got, and writes nothing.
void expectRefused(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    testing::internal::CaptureStderr();
    try {
      const ParsedStatement parsed(text);
      ADD_FAILURE() << text.substr(0, 80) << " was parsed";
    } catch (const std::runtime_error& error) {
      EXPECT_PRED1(refusedForCost, error.what()) << text.substr(0, 80);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text.substr(0, 80);
  }
}

// The work of a parse has a bound which real expressions stay far below: a text that goes past
// it is refused. A well-formed text is read whatever its number of "??". (The texts need many
// times the count of WorkBound; an eighth of it refuses them sooner.)
TEST(ParsedStatement, RefusesARepairThatGoesPastItsBudget) {
  const RepairBoundScope bound({std::chrono::nanoseconds::max(), TestRepairWork / 8});
  const Parsed wellFormed = parse(chain(40, "1"), ParsedStatement::Stages::SllFirst);
  EXPECT_TRUE(wellFormed.sll);
  expectRefused(costlyRepairs());
  // The refusal does not hang on what a thread parsed before: a new thread's first parse is
  // refused alike, under the default bound, which no machine repairs sixteen "??" within. And
  // the thread's next parse is not affected.
  std::thread([&] {
    EXPECT_EQ(outcomeOf(chain(16, ")"), true).rejection, "malformed expression too costly to repair");
  }).join();
  const Parsed after = parse("X ?? )", ParsedStatement::Stages::SllFirst);
  EXPECT_EQ(after.full, reference("X ?? )").full);
  EXPECT_EQ(after.stderrText, reference("X ?? )").stderrText);
}

// Past its untimed work, a parse is bounded by the CPU time it has used on the calling thread,
// read as it works: with that time spent from the start and no untimed work, the costly texts
// are refused, and so are the costly repairs that a count lets through, writing nothing; a text
// whose whole parse is cheaper than the first reading of the clock still goes through.
TEST(ParsedStatement, RefusesAParseOnceItHasUsedItsCpuTime) {
  const RepairBoundScope bound(NoCpuTime);
  expectRefused(costlyRepairs());
  expectRefused({loginWithTypo(8, 348), loginWithTypo(6, 851), loginWithTypo(4, 2048), loginWithTypo(1, 7200)});
  const Parsed cheap = parse("X ?? )", ParsedStatement::Stages::SllFirst);
  EXPECT_EQ(cheap.full, reference("X ?? )").full);
  EXPECT_EQ(cheap.stderrText, reference("X ?? )").stderrText);
}

// Within the untimed work the clock never refuses: with the time spent from the start, the
// benchmark's typo texts, tens of milliseconds of repair here and many times that under a
// sanitizer or on a loaded machine, are repaired as the generated parser repairs them, also on
// four threads at once.
TEST(ParsedStatement, AParseWithinItsUntimedWorkIsNeverRefusedByTheClock) {
  const std::vector<std::string> texts = {loginWithTypo(8, 348), loginWithTypo(6, 851), loginWithTypo(4, 2048),
                                          loginWithTypo(1, 7200)};
  std::vector<Parsed> expected;
  for (const std::string& text : texts) expected.push_back(reference(text));
  const ParsedStatement::RepairBound spentClock{std::chrono::nanoseconds(0), UINT64_MAX,
                                                ParsedStatement::DefaultUntimedWork};
  std::vector<std::string> results[4];
  testing::internal::CaptureStderr();
  {
    std::vector<std::thread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] {
        const RepairBoundScope bound(spentClock);
        for (const std::string& text : texts) {
          try {
            const ParsedStatement parsed(text);
            result.push_back(parsed.tree()->toStringTree(&parsed.parser()));
          } catch (const std::exception& error) {
            result.push_back(error.what());
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  testing::internal::GetCapturedStderr();
  for (const auto& result : results) {
    ASSERT_EQ(result.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(result[i], expected[i].full) << texts[i].substr(0, 60);
  }
  // And on one thread, with the lines the generated parser writes.
  const RepairBoundScope bound(spentClock);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Parsed repaired = parse(texts[i], ParsedStatement::Stages::SllFirst);
    EXPECT_EQ(repaired.full, expected[i].full);
    EXPECT_EQ(repaired.stderrText, expected[i].stderrText);
  }
}

std::string repeated(const std::string& part, size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

struct CostlyShape {
  std::string name;
  std::string text;
  bool answered;  // parsed or repaired within the bound, else refused for its cost
};

void PrintTo(const CostlyShape& shape, std::ostream* out) { *out << shape.name; }

class CostlyShapes : public testing::TestWithParam<CostlyShape> {};

// The worst shapes a host's text can take: every stage of their parse counts against the bound,
// the lookahead of SLL prediction over deep nesting, the lexing of unclosed comments and the
// reading of a long text included. Under a bound of work alone (as the default's untimed work,
// which does not depend on the machine) each is answered: refused without a line, or parsed. Then
// what they left in the shared caches changes no other text's answer.
TEST_P(CostlyShapes, AreAnsweredWithinTheBound) {
  const CostlyShape& shape = GetParam();
  const RepairBoundScope bound(
      {std::chrono::nanoseconds::max(), ParsedStatement::DefaultUntimedWork, ParsedStatement::DefaultUntimedWork});
  const ParseOutcome outcome = outcomeOf(shape.text, true);
  if (shape.answered) {
    EXPECT_EQ(outcome.rejection, "");
  } else {
    EXPECT_PRED1(refusedForCost, outcome.rejection);
    EXPECT_EQ(outcome.stderrText, "");
  }
  for (const std::string& text : {std::string("X ?? (a"), std::string("f(a ?? , b)"), loginWithTypo(8, 348),
                                  std::string("a /* b"), std::string("a /* b */ + /* c")}) {
    const Parsed parsed = parse(text, ParsedStatement::Stages::SllFirst);
    const Parsed plain = reference(text);
    EXPECT_EQ(parsed.full, plain.full) << text;
    EXPECT_EQ(parsed.stderrText, plain.stderrText) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CostlyShapes,
    testing::Values(CostlyShape{"OpenParenthesesAfterCoalescing", "X ?? " + repeated("(", 100'000) + "a", false},
                    CostlyShape{"OpenCallsAfterAName", "f" + repeated("(", 100'000) + "a", false},
                    CostlyShape{"NegationsAfterCoalescing", "X ?? " + repeated("!", 100'000) + "a", false},
                    CostlyShape{"OpenCoalescings", "X ?? " + repeated("(a ?? ", 20'000) + "a", false},
                    CostlyShape{"UnclosedComments", "a " + repeated("/* ", 10'000), true},
                    CostlyShape{"UnclosedCommentsAfterTheEnd", "a b " + repeated("/* ", 40'000), true},
                    CostlyShape{"LongMalformedSum", repeated("a + ", 32'000) + ")", false}));

// Unclosed comments are lexed once each, as the operator '/' then '*': the same tokens, tree
// and lines as the generated lexer gives, closed or not, and beside comments that are closed.
TEST(ParsedStatement, LexesAnUnclosedCommentAsTheGeneratedLexerDoes) {
  for (const std::string& text :
       {std::string("a /*"), std::string("a /* b"), std::string("/*/"), std::string("a /**/ b"),
        std::string("a /* b */ /* c"), std::string("a /* /* b */ c /*"), std::string("a / * b"),
        std::string("\"caf\xC3\xA9 */\" /* x"), std::string("x /*\n*/ /*"), "a " + repeated("/* ", 300)}) {
    const ParseOutcome expected = referenceOutcome(text);
    ParseOutcome outcome = outcomeOf(text, true);
    outcome.sll = false;
    EXPECT_EQ(outcome, expected) << text.substr(0, 40);
  }
}

// A text over 128 KB is refused before it is read, well-formed or not.
TEST(ParsedStatement, RefusesATextTooLong) {
  const std::string longest = repeated("a + ", 32 * 1024 - 1) + "a   ";
  ASSERT_EQ(longest.size(), 128u * 1024);
  const RepairBoundScope bound(WorkBound);
  EXPECT_EQ(outcomeOf(longest, false).rejection, "");
  EXPECT_EQ(outcomeOf(longest + " ", false).rejection, "expression too long");
  EXPECT_EQ(outcomeOf(repeated("a + ", 1024 * 1024) + ")", false).rejection, "expression too long");
}

// The process exits cleanly after parsing the deepest lookahead the bound lets through, whose
// states stay in the shared caches until then.
TEST(ParsedStatementDeathTest, ExitsCleanlyAfterADeepText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (const char* open : {"(", "!", "["}) {
          try {
            const ParsedStatement parsed("X ?? " + repeated(open, 100'000) + "a");
          } catch (const std::exception&) {
          }
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Text that is not UTF-8 is refused before it is read, on both stages' roads, and nothing is
// written: overlong forms, surrogates, code points beyond U+10FFFF, truncated sequences, stray
// continuation bytes and bytes that never occur in UTF-8.
TEST(ParsedStatement, RefusesTextThatIsNotUtf8) {
  const std::string invalid[] = {"\xFF",
                                 "\xFE",
                                 "\xC0\xAF",
                                 "\xC1\xBF",
                                 "\xE0\x80\xAF",
                                 "\xE0\x9F\xBF",
                                 "\xF0\x80\x80\xAF",
                                 "\xF0\x8F\xBF\xBF",
                                 "\xED\xA0\x80",
                                 "\xED\xBF\xBF",
                                 "\xED\xAF\xBF\xED\xBF\xBF",
                                 "\xF4\x90\x80\x80",
                                 "\xF5\x80\x80\x80",
                                 "\xF7\xBF\xBF\xBF",
                                 "\xF8\x88\x80\x80\x80",
                                 "\xC3",
                                 "\xE2\x82",
                                 "\xF0\x9F\x98",
                                 "\xC3\x28",
                                 "\xE2\x28\xA1",
                                 "\x80",
                                 "\xBF\x80"};
  for (const std::string& bytes : invalid) {
    for (const std::string& text : {"\"" + bytes + "\" == s", "s == \"" + bytes, "a ?? (" + bytes}) {
      for (const auto stages : {ParsedStatement::Stages::SllFirst, ParsedStatement::Stages::FullContextOnly}) {
        testing::internal::CaptureStderr();
        try {
          const ParsedStatement parsed(text, stages);
          ADD_FAILURE() << testing::PrintToString(text) << " was parsed";
        } catch (const std::exception& error) {
          EXPECT_NE(dynamic_cast<const antlr4::IllegalArgumentException*>(&error), nullptr) << error.what();
          EXPECT_STREQ(error.what(), "UTF-8 string contains an illegal byte sequence");
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << testing::PrintToString(text);
      }
    }
  }
}

// Every well-formed sequence is read, the first and last of each length and around the
// surrogates included, and a string keeps its bytes; a leading byte-order mark is dropped, one
// further on is a character like any other.
TEST(ParsedStatement, ReadsEveryUtf8Character) {
  const std::string valid[] = {"\x7F",
                               "\xC2\x80",
                               "\xDF\xBF",
                               "\xE0\xA0\x80",
                               "\xED\x9F\xBF",
                               "\xEE\x80\x80",
                               "\xEF\xBF\xBF",
                               "\xF0\x90\x80\x80",
                               "\xF0\x9F\x98\x80",
                               "\xF4\x8F\xBF\xBF",
                               "\xEF\xBB\xBF",
                               "caf\xC3\xA9 \xE2\x82\xAC"};
  for (const std::string& bytes : valid) {
    for (const auto stages : {ParsedStatement::Stages::SllFirst, ParsedStatement::Stages::FullContextOnly}) {
      const Parsed parsed = parse("\"" + bytes + "\" ?? b", stages);
      EXPECT_EQ(parsed.shape, "(null_coalescing_expression \"" + bytes + "\" ?? b)") << testing::PrintToString(bytes);
      EXPECT_EQ(parsed.stderrText, "");
    }
  }
  const Parsed marked = parse("\xEF\xBB\xBF\"\xEF\xBB\xBF\"", ParsedStatement::Stages::SllFirst);
  EXPECT_EQ(marked.shape, "\"\xEF\xBB\xBF\"");
  // A character outside every token is one lexer error, whatever its length in bytes.
  const Parsed stray = parse("a \xF0\x9F\x98\x80 b", ParsedStatement::Stages::SllFirst);
  EXPECT_EQ(stray.shape, "a");
  EXPECT_EQ(stray.stderrText, "line 1:2 token recognition error at: '\xF0\x9F\x98\x80'\n");
}

}  // namespace
}  // namespace ztk::done
