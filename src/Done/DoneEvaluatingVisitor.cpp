#include "Done/DoneEvaluatingVisitor.h"

#include <charconv>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "Done/BoolObject.h"
#include "Done/BuiltinMembers.h"
#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/StringObject.h"

namespace ztk::done {
namespace {

using antlr4::ParserRuleContext;
using antlr4::tree::ErrorNode;
using antlr4::tree::ParseTree;
using antlr4::tree::TerminalNode;

antlrcpp::Any absent() { return {}; }

// Always stores exactly an IObjectPtr, also for the null object and for derived classes.
antlrcpp::Any objectResult(IObjectPtr object) { return antlrcpp::Any(std::move(object)); }

antlrcpp::Any boolResult(bool value) { return objectResult(std::make_shared<BoolObject>(value)); }

bool isErrorNode(const ParseTree* node) { return dynamic_cast<const ErrorNode*>(node) != nullptr; }

// The token type of a terminal that the parser matched; 0 for rule contexts and for the error
// nodes that recovery adds (skipped or conjured tokens are no operators).
size_t matchedTokenType(ParseTree* node) {
  auto* terminal = dynamic_cast<TerminalNode*>(node);
  if (terminal == nullptr || isErrorNode(node)) {
    return 0;
  }
  return terminal->getSymbol()->getType();
}

bool hasMatchedToken(const ParserRuleContext* context, size_t type) {
  for (ParseTree* child : context->children) {
    if (matchedTokenType(child) == type) {
      return true;
    }
  }
  return false;
}

// The object of a result that must be present (it may be the null object); std::bad_cast for
// absent.
const IObjectPtr& requirePresent(const antlrcpp::Any& result) {
  if (!result.is<IObjectPtr>()) {
    throw std::bad_cast();
  }
  return result.as<IObjectPtr>();
}

// A flat operator node: its operands of the rule's operand type and the operator tokens between
// them, in source order.
template <class Operand>
struct Chain {
  std::vector<Operand*> operands;
  std::vector<size_t> operators;
};

template <class Operand>
Chain<Operand> chainOf(ParserRuleContext* context) {
  Chain<Operand> chain;
  for (ParseTree* child : context->children) {
    if (auto* operand = dynamic_cast<Operand*>(child)) {
      chain.operands.push_back(operand);
    } else if (size_t type = matchedTokenType(child)) {
      chain.operators.push_back(type);
    }
  }
  return chain;
}

template <class Operand>
size_t operatorBefore(const Chain<Operand>& chain, size_t operandIndex) {
  if (operandIndex - 1 >= chain.operators.size()) {
    throw std::invalid_argument("missing operator");
  }
  return chain.operators[operandIndex - 1];
}

IObjectPtr applyOperator(size_t type, const IObject& left, const IObjectPtr& right) {
  switch (type) {
    case DoneParser::STAR:
      return left.opMul(right);
    case DoneParser::DIV:
      return left.opDiv(right);
    case DoneParser::PERCENT:
      return left.opMod(right);
    case DoneParser::PLUS:
      return left.opAdd(right);
    case DoneParser::MINUS:
      return left.opSub(right);
    case DoneParser::T__1:
      return left.opOr(right);
    case DoneParser::CARET:
      return left.opXor(right);
    case DoneParser::T__2:
      return left.opAnd(right);
    default:
      throw std::invalid_argument("unknown operator");
  }
}

bool compareRelational(size_t type, const antlrcpp::Any& leftResult, const antlrcpp::Any& rightResult) {
  const IObjectPtr& left = requirePresent(leftResult);
  const IObjectPtr& right = requirePresent(rightResult);
  if (!left) {
    throw std::bad_cast();
  }
  switch (type) {
    case DoneParser::LT:
      return left->opLT(right);
    case DoneParser::GT:
      return left->opGT(right);
    case DoneParser::LE:
      return left->opLE(right);
    case DoneParser::GE:
      return left->opGE(right);
    default:
      throw std::invalid_argument("unknown operator");
  }
}

// Absent equals only absent; the null object equals only the null object; otherwise the left
// value decides.
bool areEqual(const antlrcpp::Any& leftResult, const antlrcpp::Any& rightResult) {
  if (leftResult.isNull() || rightResult.isNull()) {
    return leftResult.isNull() && rightResult.isNull();
  }
  const IObjectPtr& left = requirePresent(leftResult);
  const IObjectPtr& right = requirePresent(rightResult);
  if (!left || !right) {
    return !left && !right;
  }
  return left->equals(right);
}

bool compareEquality(size_t type, const antlrcpp::Any& left, const antlrcpp::Any& right) {
  switch (type) {
    case DoneParser::OP_EQ:
      return areEqual(left, right);
    case DoneParser::OP_NE:
      return !areEqual(left, right);
    default:
      throw std::invalid_argument("unknown operator");
  }
}

std::int32_t parseInteger(const std::string& text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range) {
    throw std::out_of_range("integer literal out of range: " + text);
  }
  if (error != std::errc() || last != end) {
    throw std::invalid_argument("not an integer literal: " + text);
  }
  return value;
}

// Keeps a postfix node's receiver in the table while the node is evaluated, also when it fails.
class ReceiverEntry {
 public:
  ReceiverEntry(std::unordered_map<const ParseTree*, antlrcpp::Any>& table, const ParseTree* node,
                antlrcpp::Any receiver)
      : table_(table), node_(node) {
    table_[node_] = std::move(receiver);
  }
  ~ReceiverEntry() { table_.erase(node_); }
  ReceiverEntry(const ReceiverEntry&) = delete;
  ReceiverEntry& operator=(const ReceiverEntry&) = delete;

 private:
  std::unordered_map<const ParseTree*, antlrcpp::Any>& table_;
  const ParseTree* node_;
};

}  // namespace

antlrcpp::Any DoneEvaluatingVisitor::visitOptional(ParseTree* child) {
  return child != nullptr ? visit(child) : absent();
}

antlrcpp::Any DoneEvaluatingVisitor::visitLastChild(ParserRuleContext* context) {
  return context->children.empty() ? absent() : visit(context->children.back());
}

antlrcpp::Any DoneEvaluatingVisitor::takeReceiver(ParseTree* node) {
  const auto entry = receivers_.find(node);
  return entry != receivers_.end() ? entry->second : absent();
}

ArgumentList DoneEvaluatingVisitor::evaluateArguments(DoneParser::Argument_listContext* list) {
  ArgumentList arguments;
  if (list == nullptr) {
    return arguments;
  }
  for (ParseTree* child : list->children) {
    if (auto* expression = dynamic_cast<DoneParser::ExpressionContext*>(child)) {
      arguments.push_back(requirePresent(visit(expression)));
    }
  }
  return arguments;
}

bool DoneEvaluatingVisitor::evaluateCondition(ParseTree* child) {
  return objectAs<BoolObject>(requirePresent(visitOptional(child))).value();
}

template <class Operand>
antlrcpp::Any DoneEvaluatingVisitor::foldOperators(ParserRuleContext* context) {
  const auto chain = chainOf<Operand>(context);
  if (chain.operands.empty()) {
    return absent();
  }
  if (chain.operands.size() == 1) {
    return visit(chain.operands.front());
  }
  IObjectPtr accumulated = requirePresent(visit(chain.operands.front()));
  for (size_t index = 1; index < chain.operands.size(); ++index) {
    const IObjectPtr operand = requirePresent(visit(chain.operands[index]));
    if (!accumulated) {
      throw std::bad_cast();
    }
    accumulated = applyOperator(operatorBefore(chain, index), *accumulated, operand);
  }
  return objectResult(std::move(accumulated));
}

// a < b < c and a == b != c: every operand is evaluated once, left to right, each neighbouring
// pair is compared with the operator between them, and the chain holds when every pair holds.
template <class Operand>
antlrcpp::Any DoneEvaluatingVisitor::compareChain(ParserRuleContext* context) {
  const auto chain = chainOf<Operand>(context);
  if (chain.operands.empty()) {
    return absent();
  }
  if (chain.operands.size() == 1) {
    return visit(chain.operands.front());
  }
  const bool relational = context->getRuleIndex() == DoneParser::RuleRelational_expression;
  bool holds = true;
  antlrcpp::Any left = visit(chain.operands.front());
  for (size_t index = 1; index < chain.operands.size(); ++index) {
    antlrcpp::Any right = visit(chain.operands[index]);
    const size_t type = operatorBefore(chain, index);
    holds = (relational ? compareRelational(type, left, right) : compareEquality(type, left, right)) && holds;
    left = std::move(right);
  }
  return boolResult(holds);
}

// && and ||: the operands are evaluated in order until one equals stopValue.
template <class Operand>
antlrcpp::Any DoneEvaluatingVisitor::shortCircuit(ParserRuleContext* context, bool stopValue) {
  const auto chain = chainOf<Operand>(context);
  if (chain.operands.empty()) {
    return absent();
  }
  if (chain.operands.size() == 1) {
    return visit(chain.operands.front());
  }
  for (Operand* operand : chain.operands) {
    if (evaluateCondition(operand) == stopValue) {
      return boolResult(stopValue);
    }
  }
  return boolResult(!stopValue);
}

antlrcpp::Any DoneEvaluatingVisitor::visitProgram(DoneParser::ProgramContext* context) {
  const auto statements = context->statement();
  return statements.empty() ? absent() : visit(statements.back());
}

antlrcpp::Any DoneEvaluatingVisitor::visitStatement(DoneParser::StatementContext* context) {
  return visitLastChild(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitExpression(DoneParser::ExpressionContext* context) {
  return visitLastChild(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitPrimary_expression(DoneParser::Primary_expressionContext* context) {
  antlrcpp::Any result = visitOptional(context->head);
  for (ParseTree* child : context->children) {
    if (child == context->head) {
      continue;
    }
    antlrcpp::Any next;
    {
      ReceiverEntry entry(receivers_, child, std::move(result));
      next = visit(child);
    }
    result = std::move(next);
  }
  return result;
}

antlrcpp::Any DoneEvaluatingVisitor::visitConstantExpr(DoneParser::ConstantExprContext* context) {
  return visitLastChild(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitIdExpr(DoneParser::IdExprContext* context) {
  TerminalNode* id = context->ID();
  if (id == nullptr || isErrorNode(id)) {
    return absent();
  }
  const auto variable = variables_.find(id->getText());
  return variable != variables_.end() ? objectResult(variable->second) : absent();
}

antlrcpp::Any DoneEvaluatingVisitor::visitParenExpr(DoneParser::ParenExprContext* context) {
  return visitOptional(context->expression());
}

antlrcpp::Any DoneEvaluatingVisitor::visitConditional_expression(DoneParser::Conditional_expressionContext* context) {
  if (!hasMatchedToken(context, DoneParser::INTERR)) {
    return visitOptional(context->null_coalescing_expression());
  }
  const bool condition = evaluateCondition(context->null_coalescing_expression());
  return visitOptional(context->expression(condition ? 0 : 1));
}

antlrcpp::Any DoneEvaluatingVisitor::visitNull_coalescing_expression(
    DoneParser::Null_coalescing_expressionContext* context) {
  antlrcpp::Any left = visitOptional(context->conditional_or_expression());
  if (!left.isNull()) {
    return left;
  }
  if (auto* right = context->null_coalescing_expression()) {
    return visit(right);
  }
  if (auto* right = context->expression()) {
    return visit(right);
  }
  return left;
}

antlrcpp::Any DoneEvaluatingVisitor::visitConditional_or_expression(
    DoneParser::Conditional_or_expressionContext* context) {
  return shortCircuit<DoneParser::Conditional_and_expressionContext>(context, true);
}

antlrcpp::Any DoneEvaluatingVisitor::visitConditional_and_expression(
    DoneParser::Conditional_and_expressionContext* context) {
  return shortCircuit<DoneParser::Inclusive_or_expressionContext>(context, false);
}

antlrcpp::Any DoneEvaluatingVisitor::visitInclusive_or_expression(DoneParser::Inclusive_or_expressionContext* context) {
  return foldOperators<DoneParser::Exclusive_or_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitExclusive_or_expression(DoneParser::Exclusive_or_expressionContext* context) {
  return foldOperators<DoneParser::And_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitAnd_expression(DoneParser::And_expressionContext* context) {
  return foldOperators<DoneParser::Equality_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitEquality_expression(DoneParser::Equality_expressionContext* context) {
  return compareChain<DoneParser::Relational_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitRelational_expression(DoneParser::Relational_expressionContext* context) {
  return compareChain<DoneParser::Additive_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitAdditive_expression(DoneParser::Additive_expressionContext* context) {
  return foldOperators<DoneParser::Multiplicative_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitMultiplicative_expression(
    DoneParser::Multiplicative_expressionContext* context) {
  return foldOperators<DoneParser::Unary_expressionContext>(context);
}

antlrcpp::Any DoneEvaluatingVisitor::visitUnary_expression(DoneParser::Unary_expressionContext* context) {
  if (!hasMatchedToken(context, DoneParser::BANG)) {
    return visitOptional(context->primary_expression());
  }
  return boolResult(!evaluateCondition(context->unary_expression()));
}

antlrcpp::Any DoneEvaluatingVisitor::visitMember_access(DoneParser::Member_accessContext* context) {
  const antlrcpp::Any receiver = takeReceiver(context);
  if (receiver.isNull() && hasMatchedToken(context, DoneParser::INTERR)) {
    return absent();
  }
  const IObjectPtr& object = requirePresent(receiver);
  if (!object) {
    return absent();
  }
  TerminalNode* id = context->ID();
  if (id == nullptr || isErrorNode(id)) {
    return absent();
  }
  const std::string name = id->getText();
  IObjectPtr member = object->getMember(name);
  if (!member) {
    member = builtinMember(object, name);
  }
  return objectResult(std::move(member));
}

antlrcpp::Any DoneEvaluatingVisitor::visitBracket_expression(DoneParser::Bracket_expressionContext* context) {
  const antlrcpp::Any receiver = takeReceiver(context);
  if (receiver.isNull() && hasMatchedToken(context, DoneParser::INTERR)) {
    return absent();
  }
  const IObjectPtr& object = requirePresent(receiver);
  if (!object) {
    return absent();
  }
  const ArgumentList arguments = evaluateArguments(context->argument_list());
  const IObjectPtr indexer = object->getMember("get_Item");
  return objectResult(objectAs<FunctionObject>(indexer).opInvoke(arguments));
}

antlrcpp::Any DoneEvaluatingVisitor::visitMethod_invocation(DoneParser::Method_invocationContext* context) {
  const antlrcpp::Any receiver = takeReceiver(context);
  const IObjectPtr& function = requirePresent(receiver);
  const ArgumentList arguments = evaluateArguments(context->argument_list());
  return objectResult(objectAs<FunctionObject>(function).opInvoke(arguments));
}

antlrcpp::Any DoneEvaluatingVisitor::visitArgument_list(DoneParser::Argument_listContext* context) {
  return antlrcpp::Any(ArgumentListPtr(std::make_shared<const ArgumentList>(evaluateArguments(context))));
}

antlrcpp::Any DoneEvaluatingVisitor::visitConstant(DoneParser::ConstantContext* context) {
  if (TerminalNode* token = context->INT()) {
    return objectResult(std::make_shared<IntObject>(parseInteger(token->getText())));
  }
  if (TerminalNode* token = context->STRING()) {
    const std::string text = token->getText();
    // The token text keeps both quotes; there are no escapes.
    return objectResult(std::make_shared<StringObject>(text.size() >= 2 ? text.substr(1, text.size() - 2) : ""));
  }
  if (TerminalNode* token = context->BOOL()) {
    return boolResult(token->getText() == "true");
  }
  if (context->NULL_() != nullptr) {
    return objectResult(nullptr);
  }
  throw std::invalid_argument("unknown constant");
}

}  // namespace ztk::done
