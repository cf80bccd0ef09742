#pragma once

#include <cstdint>
#include <string>

#include "Done/DoneEvaluatingVisitor.h"

namespace ztk::done {

// Evaluates a Done expression (UTF-8 text) over a map of variables. Each call lexes and parses
// the text anew, with the runtime's default error strategy: a syntax error writes one line to
// standard error and the repaired tree is evaluated, its missing parts as absent. Only the first
// complete expression is read. Every failure is a thrown standard exception; nothing is caught
// here and the variables are never changed. Stateless; a call uses the variables only while it
// runs, and they must not change meanwhile.
class DoneEvaluator {
 public:
  DoneEvaluator() = delete;

  // The result as the evaluating visitor gives it: empty for absent, else an IObjectPtr
  // (possibly the null object).
  static antlrcpp::Any EvalAny(const std::string& expression, const Variables& variables);
  // The object; std::runtime_error "invalid result - missing value" for absent.
  static IObjectPtr EvalObject(const std::string& expression, const Variables& variables);
  // The value of a BoolObject, IntObject or StringObject result; any other result (the null
  // object included) is a std::runtime_error "invalid result - not a <Class> *".
  static bool EvalBool(const std::string& expression, const Variables& variables);
  static std::int32_t EvalInt(const std::string& expression, const Variables& variables);
  static std::string EvalString(const std::string& expression, const Variables& variables);
};

}  // namespace ztk::done
