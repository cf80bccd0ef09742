#include "Done/DoneEvaluator.h"

#include <stdexcept>

#include "Done/BoolObject.h"
#include "Done/IntObject.h"
#include "Done/StringObject.h"
#include "DoneLexer.h"
#include "DoneParser.h"

namespace ztk::done {
namespace {

// Parse-tree depth (rule contexts from the statement down) beyond which an expression is
// rejected. The parser and the evaluator both recurse once per level, so without a bound a text
// of a few thousand "(" or "!" would overflow the stack; real expressions stay far below it
// (each level of parentheses costs about fifteen rule levels).
constexpr int MaxRuleDepth = 1000;

// The generated parser with two guards that keep every text cheap to parse:
// - Depth: entering a rule deeper than MaxRuleDepth fails the parse with a std::runtime_error
//   instead of recursing further.
// - The right operand of "??" may be a null_coalescing_expression or an expression, and wherever
//   one fits the other does too; full-context prediction explores both at every nesting level,
//   which takes exponential time (some twenty chained "??" already take seconds). The choice right
//   after a "??" is therefore predicted without full context (SLL), which resolves the ambiguity to
//   the first alternative at once, as full context would after scanning the whole rest. Every
//   other decision keeps the runtime's default prediction.
class GuardedDoneParser : public DoneParser {
 public:
  using DoneParser::DoneParser;

  void enterRule(antlr4::ParserRuleContext* context, size_t state, size_t ruleIndex) override {
    if (context->depth() > MaxRuleDepth) {
      throw std::runtime_error("expression nested too deeply");
    }
    setPredictionMode(antlr4::atn::PredictionMode::LL);
    DoneParser::enterRule(context, state, ruleIndex);
  }

  antlr4::Token* consume() override {
    antlr4::Token* token = DoneParser::consume();
    setPredictionMode(token->getType() == DoneParser::OP_COALESCING ? antlr4::atn::PredictionMode::SLL
                                                                    : antlr4::atn::PredictionMode::LL);
    return token;
  }

 private:
  void setPredictionMode(antlr4::atn::PredictionMode mode) {
    getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(mode);
  }
};

template <class T>
const T& resultAs(const IObjectPtr& object, const char* message) {
  auto* value = dynamic_cast<const T*>(object.get());
  if (value == nullptr) {
    throw std::runtime_error(message);
  }
  return *value;
}

}  // namespace

antlrcpp::Any DoneEvaluator::EvalAny(const std::string& expression, const Variables& variables) {
  antlr4::ANTLRInputStream input(expression);
  DoneLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  GuardedDoneParser parser(&tokens);
  DoneParser::StatementContext* statement = parser.statement();
  DoneEvaluatingVisitor visitor(variables);
  return visitor.visit(statement);
}

IObjectPtr DoneEvaluator::EvalObject(const std::string& expression, const Variables& variables) {
  const antlrcpp::Any result = EvalAny(expression, variables);
  if (result.isNull()) {
    throw std::runtime_error("invalid result - missing value");
  }
  if (!result.is<IObjectPtr>()) {
    throw std::runtime_error("invalid result - not an IObjectPtr");
  }
  return result.as<IObjectPtr>();
}

bool DoneEvaluator::EvalBool(const std::string& expression, const Variables& variables) {
  return resultAs<BoolObject>(EvalObject(expression, variables), "invalid result - not a BoolObject *").value();
}

std::int32_t DoneEvaluator::EvalInt(const std::string& expression, const Variables& variables) {
  return resultAs<IntObject>(EvalObject(expression, variables), "invalid result - not an IntObject *").value();
}

std::string DoneEvaluator::EvalString(const std::string& expression, const Variables& variables) {
  return resultAs<StringObject>(EvalObject(expression, variables), "invalid result - not a StringObject *").value();
}

}  // namespace ztk::done
