#pragma once

#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Done/IObject.h"
#include "DoneBaseVisitor.h"

namespace ztk::done {

// The variables of an evaluation, by exact, case-sensitive name; a value may be the null object.
using Variables = std::map<std::string, IObjectPtr>;

// The argument list as a node result. A list is held through a shared pointer because
// antlrcpp::Any copies only values whose copy constructor is noexcept: a copy of an Any holding a
// plain vector would come out empty, indistinguishable from "absent".
using ArgumentListPtr = std::shared_ptr<const ArgumentList>;

// Results of parse-tree nodes, as the runtime's antlrcpp::Any:
// - absent (no value at all): an empty Any. Never made from a null pointer of any kind:
//   Any(nullptr) is empty, but an Any holding an empty IObjectPtr is not.
// - an object reference, possibly the null object: an Any holding exactly an IObjectPtr (is<> and
//   as<> match the stored type exactly, so never a pointer to a derived class);
// - an argument list (argument_list nodes only): an Any holding exactly an ArgumentListPtr.
static_assert(std::is_nothrow_copy_constructible_v<IObjectPtr>, "object results must survive copies of Any");
static_assert(std::is_nothrow_copy_constructible_v<ArgumentListPtr>, "list results must survive copies of Any");
static_assert(!std::is_nothrow_copy_constructible_v<ArgumentList>, "a plain list would not survive a copy of Any");

// Evaluates a Done parse tree over the caller's variables. Node by node it combines the values,
// asking them for members, operators and calls; there is no truthiness: conditions and logical
// operands must be BoolObjects. A value that must be present but is absent, a non-boolean
// condition, a null receiver of an operator and a call or index on something that is not a
// function are std::bad_cast errors. Parts of the tree that a syntax error left out evaluate as
// absent, so a repaired tree is walked without ever dereferencing a missing child.
//
// Each visit operation gives its node's result as an antlrcpp::Any. Within one evaluation, a
// child node of the class its parent expects is evaluated directly, its result held as a plain
// Result; any other node (an error node, or a context a repaired tree holds in an unexpected
// place) goes through the runtime's dispatch to its visit operation. Both roads give the same
// result. One visitor serves one evaluation on one thread.
class DoneEvaluatingVisitor final : public DoneBaseVisitor {
 public:
  explicit DoneEvaluatingVisitor(const Variables& variables) : variables_(variables) {}

  antlrcpp::Any visitProgram(DoneParser::ProgramContext* context) override;
  antlrcpp::Any visitStatement(DoneParser::StatementContext* context) override;
  antlrcpp::Any visitExpression(DoneParser::ExpressionContext* context) override;
  antlrcpp::Any visitPrimary_expression(DoneParser::Primary_expressionContext* context) override;
  antlrcpp::Any visitConstantExpr(DoneParser::ConstantExprContext* context) override;
  antlrcpp::Any visitIdExpr(DoneParser::IdExprContext* context) override;
  antlrcpp::Any visitParenExpr(DoneParser::ParenExprContext* context) override;
  antlrcpp::Any visitConditional_expression(DoneParser::Conditional_expressionContext* context) override;
  antlrcpp::Any visitNull_coalescing_expression(DoneParser::Null_coalescing_expressionContext* context) override;
  antlrcpp::Any visitConditional_or_expression(DoneParser::Conditional_or_expressionContext* context) override;
  antlrcpp::Any visitConditional_and_expression(DoneParser::Conditional_and_expressionContext* context) override;
  antlrcpp::Any visitInclusive_or_expression(DoneParser::Inclusive_or_expressionContext* context) override;
  antlrcpp::Any visitExclusive_or_expression(DoneParser::Exclusive_or_expressionContext* context) override;
  antlrcpp::Any visitAnd_expression(DoneParser::And_expressionContext* context) override;
  antlrcpp::Any visitEquality_expression(DoneParser::Equality_expressionContext* context) override;
  antlrcpp::Any visitRelational_expression(DoneParser::Relational_expressionContext* context) override;
  antlrcpp::Any visitAdditive_expression(DoneParser::Additive_expressionContext* context) override;
  antlrcpp::Any visitMultiplicative_expression(DoneParser::Multiplicative_expressionContext* context) override;
  antlrcpp::Any visitUnary_expression(DoneParser::Unary_expressionContext* context) override;
  antlrcpp::Any visitMember_access(DoneParser::Member_accessContext* context) override;
  antlrcpp::Any visitBracket_expression(DoneParser::Bracket_expressionContext* context) override;
  antlrcpp::Any visitMethod_invocation(DoneParser::Method_invocationContext* context) override;
  antlrcpp::Any visitArgument_list(DoneParser::Argument_listContext* context) override;
  antlrcpp::Any visitConstant(DoneParser::ConstantContext* context) override;

 private:
  // A node's result within the evaluation: absent, an object reference (possibly the null
  // object), or an argument list.
  struct Result {
    enum class Kind { Absent, Object, List };
    Kind kind = Kind::Absent;
    IObjectPtr object;
    ArgumentListPtr list;
  };

  static antlrcpp::Any toAny(Result result);
  static Result fromAny(const antlrcpp::Any& result);

  // The result of a child that may be missing (absent then): evaluated directly when it is
  // exactly one of the classes listed, else through the runtime's dispatch.
  template <class... Expected>
  Result child(antlr4::tree::ParseTree* node);
  Result dispatch(antlr4::tree::ParseTree* node);

  Result evaluate(DoneParser::StatementContext* context);
  Result evaluate(DoneParser::ExpressionContext* context);
  Result evaluate(DoneParser::Primary_expressionContext* context);
  Result evaluate(DoneParser::ConstantExprContext* context);
  Result evaluate(DoneParser::IdExprContext* context);
  Result evaluate(DoneParser::ParenExprContext* context);
  Result evaluate(DoneParser::Conditional_expressionContext* context);
  Result evaluate(DoneParser::Null_coalescing_expressionContext* context);
  Result evaluate(DoneParser::Conditional_or_expressionContext* context);
  Result evaluate(DoneParser::Conditional_and_expressionContext* context);
  Result evaluate(DoneParser::Inclusive_or_expressionContext* context);
  Result evaluate(DoneParser::Exclusive_or_expressionContext* context);
  Result evaluate(DoneParser::And_expressionContext* context);
  Result evaluate(DoneParser::Equality_expressionContext* context);
  Result evaluate(DoneParser::Relational_expressionContext* context);
  Result evaluate(DoneParser::Additive_expressionContext* context);
  Result evaluate(DoneParser::Multiplicative_expressionContext* context);
  Result evaluate(DoneParser::Unary_expressionContext* context);
  Result evaluate(DoneParser::Member_accessContext* context);
  Result evaluate(DoneParser::Bracket_expressionContext* context);
  Result evaluate(DoneParser::Method_invocationContext* context);
  Result evaluate(DoneParser::Argument_listContext* context);
  Result evaluate(DoneParser::ConstantContext* context);

  Result takeReceiver(const antlr4::tree::ParseTree* node) const;
  ArgumentList evaluateArguments(DoneParser::Argument_listContext* list);
  template <class Operand>
  bool evaluateCondition(antlr4::tree::ParseTree* node);

  template <class Operand>
  Result foldOperators(antlr4::ParserRuleContext* context);
  template <class Operand>
  Result compareChain(antlr4::ParserRuleContext* context);
  template <class Operand>
  Result shortCircuit(antlr4::ParserRuleContext* context, bool stopValue);

  const Variables& variables_;
  // The result of everything left of a postfix node, while that node is evaluated: at most one
  // entry per nesting level of postfix parts, the innermost last.
  std::vector<std::pair<const antlr4::tree::ParseTree*, Result>> receivers_;
};

}  // namespace ztk::done
