// Cost of one Done evaluation as the sign-in screen runs it after a page load: the whole call,
// the evaluator's own parse of the text, and the evaluation of a tree parsed once. Baselines in
// the same run: the same parse and call with full-context prediction alone (how the generated
// parser parses by default), and a bare walk of the same tree that computes nothing. Then
// sign-in expressions with "??" and a typo, whose repair takes tens of milliseconds and must
// not be refused, beside the generated parser's own unbounded repair of the same text. Last
// the worst case for the main queue: long malformed texts with "??", whose repair the bound on
// its CPU time cuts short, beside well-formed texts of the same size. Both pay the first stage's
// read of the whole text; what the repair adds to it is bounded by the CPU time. And the texts
// still refused, short and long, beside the default parse of a text it repairs within the bound:
// a refusal holds the thread about as long as the longest repair let through.
#include "Done/DoneEvaluator.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>

#include "Done/ParsedStatement.h"
#include "Done/StringObject.h"
#include "DoneLexer.h"
#include "DoneParser.h"
#include "RatioReporter.h"

namespace {

using ztk::done::DoneEvaluatingVisitor;
using ztk::done::DoneEvaluator;
using ztk::done::ParsedStatement;
using ztk::done::StringObject;
using ztk::done::Variables;

const std::string LoginExpression =
    "Host == \"accounts.example.test\" && Path.StartsWith(\"/signin/complete\") && "
    "Query.Contains(\"code=\") && State != \"error\"";

Variables loginVariables() {
  Variables variables;
  variables["Host"] = std::make_shared<StringObject>("accounts.example.test");
  variables["Path"] = std::make_shared<StringObject>("/signin/complete/step2");
  variables["Query"] = std::make_shared<StringObject>("state=abc&code=0123456789abcdef");
  variables["State"] = std::make_shared<StringObject>("ok");
  return variables;
}

void BM_ParseAndEvaluate(benchmark::State& state) {
  const Variables variables = loginVariables();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DoneEvaluator::EvalBool(LoginExpression, variables));
  }
}
BENCHMARK(BM_ParseAndEvaluate)->Unit(benchmark::kMicrosecond);

// The same call with the text parsed by full-context prediction alone.
void BM_ParseAndEvaluateFullContext(benchmark::State& state) {
  const Variables variables = loginVariables();
  for (auto _ : state) {
    const ParsedStatement parsed(LoginExpression, ParsedStatement::Stages::FullContextOnly);
    DoneEvaluatingVisitor visitor(variables);
    benchmark::DoNotOptimize(visitor.visit(parsed.tree()));
  }
}
BENCHMARK(BM_ParseAndEvaluateFullContext)->Unit(benchmark::kMicrosecond);

// The evaluator's parse of the text.
void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    const ParsedStatement parsed(LoginExpression);
    if (!parsed.parsedWithSll()) {
      state.SkipWithError("the text did not parse in the first stage");
      return;
    }
    benchmark::DoNotOptimize(parsed.tree());
  }
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_ParseFullContext(benchmark::State& state) {
  for (auto _ : state) {
    const ParsedStatement parsed(LoginExpression, ParsedStatement::Stages::FullContextOnly);
    benchmark::DoNotOptimize(parsed.tree());
  }
}
BENCHMARK(BM_ParseFullContext)->Unit(benchmark::kMicrosecond);

// Evaluating a tree parsed once, with fresh result objects on every pass.
void BM_Evaluate(benchmark::State& state) {
  const Variables variables = loginVariables();
  const ParsedStatement parsed(LoginExpression);
  for (auto _ : state) {
    DoneEvaluatingVisitor visitor(variables);
    benchmark::DoNotOptimize(visitor.visit(parsed.tree()));
  }
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMicrosecond);

// The generated visitor's default walk over the same tree: every node visited, nothing computed.
void BM_WalkTree(benchmark::State& state) {
  const ParsedStatement parsed(LoginExpression);
  for (auto _ : state) {
    DoneBaseVisitor visitor;
    benchmark::DoNotOptimize(visitor.visit(parsed.tree()));
  }
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMicrosecond);

// A sign-in expression of `size` bytes: the first of `coalescings` cookies that is set, else
// conditions on the page's address joined by "&&", the last of them with '=' typed for "==".
// The parse ends at the typo, and the repair predicts each "??" operand up to it.
std::string loginWithTypo(int coalescings, std::size_t size) {
  const std::string conditions[] = {"Url.Query.Contains(\"code=\")", "!Url.Query.Contains(\"error=\")"};
  std::string text;
  for (int i = 0; i < coalescings; ++i) text += "Cookies?[\"s" + std::to_string(i) + "\"]?.Value ?? ";
  text += conditions[0];
  const std::string typo = " && Url.Path = \"/signin/done\"";
  for (std::size_t i = 1; text.size() + 4 + conditions[i % 2].size() + typo.size() <= size; ++i) {
    text += " && " + conditions[i % 2];
  }
  return text + " && Url.Path = \"/signin/" + std::string(size - text.size() - typo.size(), 'x') + "done\"";
}

// The four typo texts, by benchmark argument: 348 bytes with eight "??", 851 with six, 2 KB
// with four, 7.2 KB with one.
std::string typoText(std::int64_t which) {
  constexpr std::pair<int, std::size_t> kinds[] = {{8, 348}, {6, 851}, {4, 2048}, {1, 7200}};
  const auto& [coalescings, size] = kinds[which];
  return loginWithTypo(coalescings, size);
}

// Takes what is written to it and keeps nothing.
class DiscardingBuffer : public std::streambuf {
 protected:
  int overflow(int character) override { return character; }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Evaluations of one text as the sign-in screen makes them: a failure is caught and counted,
// and its message shown.
void evaluateEach(benchmark::State& state, const std::string& text) {
  const Variables variables = loginVariables();
  std::size_t failures = 0;
  std::string failure;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(DoneEvaluator::EvalAny(text, variables));
    } catch (const std::exception& error) {
      ++failures;
      failure = error.what();
    }
  }
  state.counters["failed"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
  if (!failure.empty()) state.SetLabel(failure);
}

// As evaluateEach, with the lines that repairs write on standard error going nowhere.
void evaluateEachQuietly(benchmark::State& state, const std::string& text) {
  DiscardingBuffer discarded;
  std::streambuf* const standardError = std::cerr.rdbuf(&discarded);
  evaluateEach(state, text);
  std::cerr.rdbuf(standardError);
}

// The evaluator's call, as the sign-in screen makes it (without a "Url" variable the repaired
// expression fails with a bad cast; a refusal would show as such). The line on standard error
// that each repair writes for the typo goes nowhere.
void BM_RepairTypo(benchmark::State& state) { evaluateEachQuietly(state, typoText(state.range(0))); }
BENCHMARK(BM_RepairTypo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The generated parser alone: its default prediction and error strategy, no bound on either,
// and its console listeners removed (the lines they would write do not change the parse).
void parseUnbounded(const std::string& text) {
  antlr4::ANTLRInputStream input(text);
  DoneLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  DoneParser parser(&tokens);
  lexer.removeErrorListeners();
  parser.removeErrorListeners();
  benchmark::DoNotOptimize(parser.statement());
}

// The generated parser alone over the same text: the repair that the evaluator's must give, at
// its own cost.
void BM_RepairTypoUnbounded(benchmark::State& state) {
  const std::string text = typoText(state.range(0));
  for (auto _ : state) parseUnbounded(text);
}
BENCHMARK(BM_RepairTypoUnbounded)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// "X ?? " eight times, then a sum of `size` bytes in all: well formed, or with a ')' in place of
// its last operand. Repairing the malformed one predicts each "??" operand with full context to
// the end of the text, over every configuration of the "??" still ahead.
std::string coalescingText(std::size_t size, bool malformed) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "X ?? ";
  while (text.size() + 4 < size) text += "a + ";
  return text + (malformed ? ")" : "a");
}

void evaluateText(benchmark::State& state, bool malformed) {
  evaluateEach(state, coalescingText(static_cast<std::size_t>(state.range(0)), malformed));
}

void BM_MalformedCoalescings(benchmark::State& state) { evaluateText(state, true); }
BENCHMARK(BM_MalformedCoalescings)->Arg(7200)->Arg(72000)->Unit(benchmark::kMillisecond);

void BM_WellFormedCoalescings(benchmark::State& state) { evaluateText(state, false); }
BENCHMARK(BM_WellFormedCoalescings)->Arg(7200)->Arg(72000)->Unit(benchmark::kMillisecond);

// The first of `coalescings` cookies that is set, else conditions joined by "&&", about `size`
// bytes in all, with `before` at its start, `open` after the cookies and `after` at its end.
std::string loginAfterCookies(int coalescings, std::size_t size, const std::string& before, const std::string& open,
                              const std::string& after) {
  std::string text = before;
  for (int i = 0; i < coalescings; ++i) text += "Cookies?[\"s" + std::to_string(i) + "\"]?.Value ?? ";
  text += open + "Url.Query.Contains(\"code=\")";
  while (text.size() + after.size() < size) text += " && !Url.Query.Contains(\"error=\")";
  return text + after;
}

// Texts refused, by argument: a "(" not closed before twelve "??" (818 bytes), the shape above
// with twelve "X ??" (7.2 KB and 72 KB), a dangling "&&" after eleven "??" (1 KB).
std::string refusedText(std::int64_t which) {
  const auto coalescingSum = [](std::size_t size) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "X ?? ";
    while (text.size() + 4 < size) text += "a + ";
    return text + ")";
  };
  switch (which) {
    case 0:
      return loginAfterCookies(12, 818, "(", "", "");
    case 1:
      return coalescingSum(7200);
    case 2:
      return coalescingSum(72000);
    default:
      return loginAfterCookies(11, 1024, "", "", " &&");
  }
}

void BM_RefuseCostlyRepair(benchmark::State& state) {
  evaluateEach(state, refusedText(state.range(0)));
  if (state.counters["failed"] != 1) state.SkipWithError("the text was not refused");
}
BENCHMARK(BM_RefuseCostlyRepair)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The generated parser alone on a text it repairs within the bound: 330 bytes, a "(" not
// closed after twelve "??".
void BM_DefaultRepairWithinTheBound(benchmark::State& state) {
  const std::string text = loginAfterCookies(12, 330, "", "(", "");
  for (auto _ : state) parseUnbounded(text);
}
BENCHMARK(BM_DefaultRepairWithinTheBound)->Unit(benchmark::kMillisecond);

// The worst shapes a text can take, by argument: 100,000 "(" after "X ??" and after a name, and
// 100,000 "!" after "X ??" (the lookahead of SLL prediction over the whole nesting, a new state
// of its cache at every token); 5,000 comments that are never closed (15 KB), after an
// expression and after the end of one; a malformed sum of 128 KB, as long as a text may be. Each is answered within the
// bound, parsed or refused. A repetition finds in the shared prediction cache what the first
// built (the cost of building it is in the count, which does not change), so its time is that
// of the count and the clock alone.
std::string worstShape(std::int64_t which) {
  const auto repeated = [](const std::string& part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += part;
    return text;
  };
  switch (which) {
    case 0:
      return "X ?? " + repeated("(", 100'000) + "a";
    case 1:
      return "f" + repeated("(", 100'000) + "a";
    case 2:
      return "X ?? " + repeated("!", 100'000) + "a";
    case 3:
      return "a " + repeated("/* ", 5000);
    case 4:
      return "a b " + repeated("/* ", 5000);
    default:
      return repeated("a + ", 32'000) + ")";
  }
}

void BM_WorstShape(benchmark::State& state) { evaluateEachQuietly(state, worstShape(state.range(0))); }
BENCHMARK(BM_WorstShape)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ztk::bench::runWithComparisons(
      argc, argv,
      {
          {"BM_ParseAndEvaluate", "BM_ParseAndEvaluateFullContext", 0, 1, "us", 25},
          {"BM_Parse", "BM_ParseFullContext", 0, 1, "us"},
          {"BM_Evaluate", "BM_WalkTree", 0, 1, "us", 3},
          // The typo texts: the evaluator's repair costs what the unbounded one does, and is
          // well within a quarter of a second.
          {"BM_RepairTypo/0", "BM_RepairTypoUnbounded/0", 1.25, 1, "us", 250000},
          {"BM_RepairTypo/1", "BM_RepairTypoUnbounded/1", 1.25, 1, "us", 250000},
          {"BM_RepairTypo/2", "BM_RepairTypoUnbounded/2", 1.25, 1, "us", 250000},
          {"BM_RepairTypo/3", "BM_RepairTypoUnbounded/3", 1.25, 1, "us", 250000},
          // Refused once the parse has used 275 ms of CPU time: the main queue is held for some
          // 0.3 s at most.
          {"BM_MalformedCoalescings/7200", "BM_WellFormedCoalescings/7200", 0, 1, "us", 300000},
          {"BM_MalformedCoalescings/72000", "BM_WellFormedCoalescings/72000", 0, 1, "us", 300000},
          // The texts still refused, beside the default parse of a text it repairs within the
          // bound: a refusal costs about what the longest repair let through does.
          {"BM_RefuseCostlyRepair/0", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_RefuseCostlyRepair/1", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_RefuseCostlyRepair/2", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_RefuseCostlyRepair/3", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          // The worst shapes: no text holds the thread for much more than 0.3 s.
          {"BM_WorstShape/0", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_WorstShape/1", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_WorstShape/2", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_WorstShape/3", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_WorstShape/4", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
          {"BM_WorstShape/5", "BM_DefaultRepairWithinTheBound", 0, 1, "us", 300000},
      });
}
