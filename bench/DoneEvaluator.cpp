// Cost of one Done evaluation as the sign-in screen runs it after a page load: the whole call,
// the evaluator's own parse of the text, and the evaluation of a tree parsed once. Baselines in
// the same run: the same parse and call with full-context prediction alone (how the generated
// parser parses by default), and a bare walk of the same tree that computes nothing.
#include "Done/DoneEvaluator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Done/ParsedStatement.h"
#include "Done/StringObject.h"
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

}  // namespace

int main(int argc, char** argv) {
  return ztk::bench::runWithComparisons(argc, argv,
                                        {
                                            {"BM_ParseAndEvaluate", "BM_ParseAndEvaluateFullContext", 0, 1, "us", 25},
                                            {"BM_Parse", "BM_ParseFullContext", 0, 1, "us"},
                                            {"BM_Evaluate", "BM_WalkTree", 0, 1, "us", 3},
                                        });
}
