#include "Done/DoneEvaluatingVisitor.h"

#include <charconv>
#include <stdexcept>
#include <typeinfo>

#include "Done/BoolObject.h"
#include "Done/BuiltinMembers.h"
#include "Done/FunctionObject.h"
#include "Done/IntObject.h"
#include "Done/StringObject.h"
#include "tree/ErrorNodeImpl.h"
#include "tree/TerminalNodeImpl.h"

namespace ztk::done {
namespace {

using antlr4::ParserRuleContext;
using antlr4::tree::ErrorNode;
using antlr4::tree::ErrorNodeImpl;
using antlr4::tree::ParseTree;
using antlr4::tree::TerminalNode;
using antlr4::tree::TerminalNodeImpl;

// Whether a node is exactly of class T. No class derives from a generated context (the three
// alternatives of primary_expression_start are leaves themselves), so for a context class this
// tells what dynamic_cast<T*> would, for the price of comparing two type_info.
template <class T>
bool isExactly(const ParseTree* node) {
  return typeid(*node) == typeid(T);
}

// The child of a context that has only one, when it is exactly a T; null otherwise.
template <class T>
T* onlyChild(const ParserRuleContext* context) {
  return context->children.size() == 1 && isExactly<T>(context->children.front())
             ? static_cast<T*>(context->children.front())
             : nullptr;
}

// The i-th child that is exactly a T, as the generated accessor finds it; null when there is none.
template <class T>
T* ruleChild(const ParserRuleContext* context, size_t index = 0) {
  for (ParseTree* node : context->children) {
    if (isExactly<T>(node) && index-- == 0) {
      return static_cast<T*>(node);
    }
  }
  return nullptr;
}

// A terminal node and whether recovery added it (an error node); no node for a rule context.
// The runtime builds terminals as TerminalNodeImpl and error nodes as ErrorNodeImpl; any other
// childless node is told by dynamic_cast.
struct Terminal {
  TerminalNode* node = nullptr;
  bool error = false;
};

Terminal terminalOf(ParseTree* node) {
  if (isExactly<TerminalNodeImpl>(node)) {
    return {static_cast<TerminalNode*>(node), false};
  }
  if (!node->children.empty()) {
    return {};
  }
  if (isExactly<ErrorNodeImpl>(node)) {
    return {static_cast<TerminalNode*>(node), true};
  }
  auto* terminal = dynamic_cast<TerminalNode*>(node);
  return {terminal, terminal != nullptr && dynamic_cast<ErrorNode*>(node) != nullptr};
}

// The token type of a terminal that the parser matched; 0 for rule contexts and for the error
// nodes that recovery adds (skipped or conjured tokens are no operators).
size_t matchedTokenType(ParseTree* node) {
  const Terminal terminal = terminalOf(node);
  return terminal.node != nullptr && !terminal.error ? terminal.node->getSymbol()->getType() : 0;
}

bool hasMatchedToken(const ParserRuleContext* context, size_t type) {
  for (ParseTree* node : context->children) {
    if (matchedTokenType(node) == type) {
      return true;
    }
  }
  return false;
}

// The first terminal child of that token type, error nodes included, as the generated token
// accessors find it.
Terminal firstToken(const ParserRuleContext* context, size_t type) {
  for (ParseTree* node : context->children) {
    const Terminal terminal = terminalOf(node);
    if (terminal.node != nullptr && terminal.node->getSymbol()->getType() == type) {
      return terminal;
    }
  }
  return {};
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

// A flat operator node: its operands (the children of the rule's operand class) and the
// operator tokens, in source order. In a node the parser built without errors they alternate,
// operand first, and are read in place; otherwise they are gathered into lists.
template <class Operand>
class Chain {
 public:
  explicit Chain(const ParserRuleContext* context) : children_(context->children) {
    alternating_ = children_.size() % 2 == 1;
    for (size_t i = 0; alternating_ && i < children_.size(); ++i) {
      alternating_ = i % 2 == 0 ? isExactly<Operand>(children_[i]) : matchedTokenType(children_[i]) != 0;
    }
    if (alternating_) {
      return;
    }
    for (ParseTree* node : children_) {
      if (isExactly<Operand>(node)) {
        operands_.push_back(static_cast<Operand*>(node));
      } else if (size_t type = matchedTokenType(node)) {
        operators_.push_back(type);
      }
    }
  }

  size_t size() const { return alternating_ ? (children_.size() + 1) / 2 : operands_.size(); }
  Operand* operand(size_t index) const {
    return alternating_ ? static_cast<Operand*>(children_[2 * index]) : operands_[index];
  }
  // The operator between operands index - 1 and index.
  size_t operatorBefore(size_t index) const {
    if (alternating_) {
      return matchedTokenType(children_[2 * index - 1]);
    }
    if (index - 1 >= operators_.size()) {
      throw std::invalid_argument("missing operator");
    }
    return operators_[index - 1];
  }

 private:
  const std::vector<ParseTree*>& children_;
  bool alternating_ = false;
  std::vector<Operand*> operands_;
  std::vector<size_t> operators_;
};

// Keeps a postfix node's receiver in the table while the node is evaluated, also when it fails.
template <class Table>
class ReceiverEntry {
 public:
  ReceiverEntry(Table& table, const ParseTree* node, typename Table::value_type::second_type receiver) : table_(table) {
    table_.emplace_back(node, std::move(receiver));
  }
  ~ReceiverEntry() { table_.pop_back(); }
  ReceiverEntry(const ReceiverEntry&) = delete;
  ReceiverEntry& operator=(const ReceiverEntry&) = delete;

 private:
  Table& table_;
};

}  // namespace

// Results.

antlrcpp::Any DoneEvaluatingVisitor::toAny(Result result) {
  switch (result.kind) {
    case Result::Kind::Object:
      return antlrcpp::Any(std::move(result.object));  // exactly an IObjectPtr, also when null
    case Result::Kind::List:
      return antlrcpp::Any(std::move(result.list));
    case Result::Kind::Absent:
      break;
  }
  return {};
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::fromAny(const antlrcpp::Any& result) {
  if (result.is<IObjectPtr>()) {
    return {Result::Kind::Object, result.as<IObjectPtr>(), nullptr};
  }
  if (result.is<ArgumentListPtr>()) {
    return {Result::Kind::List, nullptr, result.as<ArgumentListPtr>()};
  }
  return {};
}

template <class... Expected>
DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::child(ParseTree* node) {
  if (node == nullptr) {
    return {};
  }
  Result result;
  const bool direct =
      ((isExactly<Expected>(node) ? (result = evaluate(static_cast<Expected*>(node)), true) : false) || ...);
  return direct ? result : dispatch(node);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::dispatch(ParseTree* node) { return fromAny(visit(node)); }

namespace {

// The object of a result that must be present (it may be the null object); std::bad_cast for
// absent and for an argument list.
template <class R>
const IObjectPtr& requirePresent(const R& result) {
  if (result.kind != R::Kind::Object) {
    throw std::bad_cast();
  }
  return result.object;
}

template <class R>
R objectResult(IObjectPtr object) {
  return {R::Kind::Object, std::move(object), nullptr};
}

template <class R>
R boolResult(bool value) {
  return objectResult<R>(std::make_shared<BoolObject>(value));
}

template <class R>
bool compareRelational(size_t type, const R& leftResult, const R& rightResult) {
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
template <class R>
bool areEqual(const R& leftResult, const R& rightResult) {
  if (leftResult.kind == R::Kind::Absent || rightResult.kind == R::Kind::Absent) {
    return leftResult.kind == rightResult.kind;
  }
  const IObjectPtr& left = requirePresent(leftResult);
  const IObjectPtr& right = requirePresent(rightResult);
  if (!left || !right) {
    return !left && !right;
  }
  return left->equals(right);
}

template <class R>
bool compareEquality(size_t type, const R& left, const R& right) {
  switch (type) {
    case DoneParser::OP_EQ:
      return areEqual(left, right);
    case DoneParser::OP_NE:
      return !areEqual(left, right);
    default:
      throw std::invalid_argument("unknown operator");
  }
}

}  // namespace

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::takeReceiver(const ParseTree* node) const {
  for (auto entry = receivers_.rbegin(); entry != receivers_.rend(); ++entry) {
    if (entry->first == node) {
      return entry->second;
    }
  }
  return {};
}

ArgumentList DoneEvaluatingVisitor::evaluateArguments(DoneParser::Argument_listContext* list) {
  ArgumentList arguments;
  if (list == nullptr) {
    return arguments;
  }
  arguments.reserve((list->children.size() + 1) / 2);
  for (ParseTree* node : list->children) {
    if (isExactly<DoneParser::ExpressionContext>(node)) {
      arguments.push_back(requirePresent(evaluate(static_cast<DoneParser::ExpressionContext*>(node))));
    }
  }
  return arguments;
}

template <class Operand>
bool DoneEvaluatingVisitor::evaluateCondition(ParseTree* node) {
  return objectAs<BoolObject>(requirePresent(child<Operand>(node))).value();
}

// Operator folds.

template <class Operand>
DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::foldOperators(ParserRuleContext* context) {
  if (Operand* only = onlyChild<Operand>(context)) {
    return evaluate(only);
  }
  const Chain<Operand> chain(context);
  if (chain.size() == 0) {
    return {};
  }
  if (chain.size() == 1) {
    return evaluate(chain.operand(0));
  }
  IObjectPtr accumulated = requirePresent(evaluate(chain.operand(0)));
  for (size_t index = 1; index < chain.size(); ++index) {
    const IObjectPtr operand = requirePresent(evaluate(chain.operand(index)));
    if (!accumulated) {
      throw std::bad_cast();
    }
    accumulated = applyOperator(chain.operatorBefore(index), *accumulated, operand);
  }
  return objectResult<Result>(std::move(accumulated));
}

// a < b < c and a == b != c: every operand is evaluated once, left to right, each neighbouring
// pair is compared with the operator between them, and the chain holds when every pair holds.
template <class Operand>
DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::compareChain(ParserRuleContext* context) {
  if (Operand* only = onlyChild<Operand>(context)) {
    return evaluate(only);
  }
  const Chain<Operand> chain(context);
  if (chain.size() == 0) {
    return {};
  }
  if (chain.size() == 1) {
    return evaluate(chain.operand(0));
  }
  const bool relational = context->getRuleIndex() == DoneParser::RuleRelational_expression;
  bool holds = true;
  Result left = evaluate(chain.operand(0));
  for (size_t index = 1; index < chain.size(); ++index) {
    Result right = evaluate(chain.operand(index));
    const size_t type = chain.operatorBefore(index);
    holds = (relational ? compareRelational(type, left, right) : compareEquality(type, left, right)) && holds;
    left = std::move(right);
  }
  return boolResult<Result>(holds);
}

// && and ||: the operands are evaluated in order until one equals stopValue.
template <class Operand>
DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::shortCircuit(ParserRuleContext* context, bool stopValue) {
  if (Operand* only = onlyChild<Operand>(context)) {
    return evaluate(only);
  }
  const Chain<Operand> chain(context);
  if (chain.size() == 0) {
    return {};
  }
  if (chain.size() == 1) {
    return evaluate(chain.operand(0));
  }
  for (size_t index = 0; index < chain.size(); ++index) {
    if (objectAs<BoolObject>(requirePresent(evaluate(chain.operand(index)))).value() == stopValue) {
      return boolResult<Result>(stopValue);
    }
  }
  return boolResult<Result>(!stopValue);
}

// The rules.

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::StatementContext* context) {
  return context->children.empty() ? Result{} : child<DoneParser::ExpressionContext>(context->children.back());
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::ExpressionContext* context) {
  return context->children.empty() ? Result{}
                                   : child<DoneParser::Conditional_expressionContext>(context->children.back());
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Primary_expressionContext* context) {
  Result result =
      child<DoneParser::IdExprContext, DoneParser::ConstantExprContext, DoneParser::ParenExprContext>(context->head);
  for (ParseTree* node : context->children) {
    if (node == context->head) {
      continue;
    }
    Result next;
    {
      ReceiverEntry entry(receivers_, node, std::move(result));
      next = child<DoneParser::Member_accessContext, DoneParser::Method_invocationContext,
                   DoneParser::Bracket_expressionContext>(node);
    }
    result = std::move(next);
  }
  return result;
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::ConstantExprContext* context) {
  return context->children.empty() ? Result{} : child<DoneParser::ConstantContext>(context->children.back());
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::IdExprContext* context) {
  const Terminal id = firstToken(context, DoneParser::ID);
  if (id.node == nullptr || id.error) {
    return {};
  }
  const auto variable = variables_.find(id.node->getText());
  return variable != variables_.end() ? objectResult<Result>(variable->second) : Result{};
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::ParenExprContext* context) {
  return child<DoneParser::ExpressionContext>(ruleChild<DoneParser::ExpressionContext>(context));
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Conditional_expressionContext* context) {
  using Condition = DoneParser::Null_coalescing_expressionContext;
  if (Condition* only = onlyChild<Condition>(context)) {
    return evaluate(only);
  }
  if (!hasMatchedToken(context, DoneParser::INTERR)) {
    return child<Condition>(ruleChild<Condition>(context));
  }
  const bool condition = evaluateCondition<Condition>(ruleChild<Condition>(context));
  return child<DoneParser::ExpressionContext>(ruleChild<DoneParser::ExpressionContext>(context, condition ? 0 : 1));
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Null_coalescing_expressionContext* context) {
  using Left = DoneParser::Conditional_or_expressionContext;
  if (Left* only = onlyChild<Left>(context)) {
    return evaluate(only);
  }
  Result left = child<Left>(ruleChild<Left>(context));
  if (left.kind != Result::Kind::Absent) {
    return left;
  }
  if (auto* right = ruleChild<DoneParser::Null_coalescing_expressionContext>(context)) {
    return evaluate(right);
  }
  if (auto* right = ruleChild<DoneParser::ExpressionContext>(context)) {
    return evaluate(right);
  }
  return left;
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Conditional_or_expressionContext* context) {
  return shortCircuit<DoneParser::Conditional_and_expressionContext>(context, true);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Conditional_and_expressionContext* context) {
  return shortCircuit<DoneParser::Inclusive_or_expressionContext>(context, false);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Inclusive_or_expressionContext* context) {
  return foldOperators<DoneParser::Exclusive_or_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Exclusive_or_expressionContext* context) {
  return foldOperators<DoneParser::And_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::And_expressionContext* context) {
  return foldOperators<DoneParser::Equality_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Equality_expressionContext* context) {
  return compareChain<DoneParser::Relational_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Relational_expressionContext* context) {
  return compareChain<DoneParser::Additive_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Additive_expressionContext* context) {
  return foldOperators<DoneParser::Multiplicative_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Multiplicative_expressionContext* context) {
  return foldOperators<DoneParser::Unary_expressionContext>(context);
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Unary_expressionContext* context) {
  if (auto* only = onlyChild<DoneParser::Primary_expressionContext>(context)) {
    return evaluate(only);
  }
  if (!hasMatchedToken(context, DoneParser::BANG)) {
    return child<DoneParser::Primary_expressionContext>(ruleChild<DoneParser::Primary_expressionContext>(context));
  }
  return boolResult<Result>(
      !evaluateCondition<DoneParser::Unary_expressionContext>(ruleChild<DoneParser::Unary_expressionContext>(context)));
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Member_accessContext* context) {
  const Result receiver = takeReceiver(context);
  if (receiver.kind == Result::Kind::Absent && hasMatchedToken(context, DoneParser::INTERR)) {
    return {};
  }
  const IObjectPtr& object = requirePresent(receiver);
  if (!object) {
    return {};
  }
  const Terminal id = firstToken(context, DoneParser::ID);
  if (id.node == nullptr || id.error) {
    return {};
  }
  const std::string name = id.node->getText();
  IObjectPtr member = object->getMember(name);
  if (!member) {
    member = builtinMember(object, name);
  }
  return objectResult<Result>(std::move(member));
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Bracket_expressionContext* context) {
  const Result receiver = takeReceiver(context);
  if (receiver.kind == Result::Kind::Absent && hasMatchedToken(context, DoneParser::INTERR)) {
    return {};
  }
  const IObjectPtr& object = requirePresent(receiver);
  if (!object) {
    return {};
  }
  const ArgumentList arguments = evaluateArguments(ruleChild<DoneParser::Argument_listContext>(context));
  const IObjectPtr indexer = object->getMember("get_Item");
  return objectResult<Result>(objectAs<FunctionObject>(indexer).opInvoke(arguments));
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Method_invocationContext* context) {
  const Result receiver = takeReceiver(context);
  const IObjectPtr& function = requirePresent(receiver);
  const ArgumentList arguments = evaluateArguments(ruleChild<DoneParser::Argument_listContext>(context));
  return objectResult<Result>(objectAs<FunctionObject>(function).opInvoke(arguments));
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::Argument_listContext* context) {
  return {Result::Kind::List, nullptr, std::make_shared<const ArgumentList>(evaluateArguments(context))};
}

DoneEvaluatingVisitor::Result DoneEvaluatingVisitor::evaluate(DoneParser::ConstantContext* context) {
  if (const Terminal token = firstToken(context, DoneParser::INT); token.node != nullptr) {
    return objectResult<Result>(std::make_shared<IntObject>(parseInteger(token.node->getText())));
  }
  if (const Terminal token = firstToken(context, DoneParser::STRING); token.node != nullptr) {
    std::string text = token.node->getText();
    // The token text keeps both quotes; there are no escapes.
    return objectResult<Result>(
        std::make_shared<StringObject>(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string()));
  }
  if (const Terminal token = firstToken(context, DoneParser::BOOL); token.node != nullptr) {
    return boolResult<Result>(token.node->getText() == "true");
  }
  if (firstToken(context, DoneParser::NULL_).node != nullptr) {
    return objectResult<Result>(nullptr);
  }
  throw std::invalid_argument("unknown constant");
}

// The visit operations: each gives its node's result as an antlrcpp::Any.

antlrcpp::Any DoneEvaluatingVisitor::visitProgram(DoneParser::ProgramContext* context) {
  const auto statements = context->statement();
  return statements.empty() ? antlrcpp::Any() : toAny(child<DoneParser::StatementContext>(statements.back()));
}

antlrcpp::Any DoneEvaluatingVisitor::visitStatement(DoneParser::StatementContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitExpression(DoneParser::ExpressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitPrimary_expression(DoneParser::Primary_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitConstantExpr(DoneParser::ConstantExprContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitIdExpr(DoneParser::IdExprContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitParenExpr(DoneParser::ParenExprContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitConditional_expression(DoneParser::Conditional_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitNull_coalescing_expression(
    DoneParser::Null_coalescing_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitConditional_or_expression(
    DoneParser::Conditional_or_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitConditional_and_expression(
    DoneParser::Conditional_and_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitInclusive_or_expression(DoneParser::Inclusive_or_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitExclusive_or_expression(DoneParser::Exclusive_or_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitAnd_expression(DoneParser::And_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitEquality_expression(DoneParser::Equality_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitRelational_expression(DoneParser::Relational_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitAdditive_expression(DoneParser::Additive_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitMultiplicative_expression(
    DoneParser::Multiplicative_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitUnary_expression(DoneParser::Unary_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitMember_access(DoneParser::Member_accessContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitBracket_expression(DoneParser::Bracket_expressionContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitMethod_invocation(DoneParser::Method_invocationContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitArgument_list(DoneParser::Argument_listContext* context) {
  return toAny(evaluate(context));
}

antlrcpp::Any DoneEvaluatingVisitor::visitConstant(DoneParser::ConstantContext* context) {
  return toAny(evaluate(context));
}

}  // namespace ztk::done
