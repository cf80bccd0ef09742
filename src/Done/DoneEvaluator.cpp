#include "Done/DoneEvaluator.h"

#include <stdexcept>

#include "Done/BoolObject.h"
#include "Done/IntObject.h"
#include "Done/ParsedStatement.h"
#include "Done/StringObject.h"

namespace ztk::done {
namespace {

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
  const ParsedStatement parsed(expression);
  DoneEvaluatingVisitor visitor(variables);
  return visitor.visit(parsed.tree());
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
