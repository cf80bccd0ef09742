// Cost of one Done evaluation as the sign-in screen runs it after a page load, split into
// parsing (lexer and parser over the text) and evaluating an already parsed tree.
#include "Done/DoneEvaluator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Done/StringObject.h"
#include "DoneLexer.h"
#include "DoneParser.h"

namespace {

using ztk::done::DoneEvaluatingVisitor;
using ztk::done::DoneEvaluator;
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

void ParseAndEvaluate(benchmark::State& state) {
  const Variables variables = loginVariables();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DoneEvaluator::EvalBool(LoginExpression, variables));
  }
}
BENCHMARK(ParseAndEvaluate)->Unit(benchmark::kMicrosecond);

// The generated lexer and parser alone, as the evaluator sets them up.
void ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    antlr4::ANTLRInputStream input(LoginExpression);
    DoneLexer lexer(&input);
    antlr4::CommonTokenStream tokens(&lexer);
    DoneParser parser(&tokens);
    benchmark::DoNotOptimize(parser.statement());
  }
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);

// Walking a tree parsed once, with fresh result objects on every pass.
void EvaluateOnly(benchmark::State& state) {
  const Variables variables = loginVariables();
  antlr4::ANTLRInputStream input(LoginExpression);
  DoneLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  DoneParser parser(&tokens);
  DoneParser::StatementContext* tree = parser.statement();
  for (auto _ : state) {
    DoneEvaluatingVisitor visitor(variables);
    benchmark::DoNotOptimize(visitor.visit(tree));
  }
}
BENCHMARK(EvaluateOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
