#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace ztk::platform::log {

// The flags of a log line. A logger is told the flag of each line it receives.
enum Flag : int { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

// Hands one finished line to every registered logger (Logger.h). Error lines are written
// before the call returns; the others are queued and written asynchronously, in the order
// of writing, on the loggers' one serial queue. `file` and `function` must be texts that
// live for the process (the macros below pass literals). The framework filters nothing.
void write(Flag flag, const char* file, const char* function, int line, std::string message);

// Returns once every line written before the call has reached every logger. On the
// loggers' own queue (inside a logger) it returns at once.
void flush();

}  // namespace ztk::platform::log

namespace ztk::platform::log {

// The name of the function that a compiler's full signature of it names (GCC's and clang's
// __PRETTY_FUNCTION__), without scope, return type, template arguments and parameters. For a
// lambda, whose own name is only "operator()", it is the named function around it, so that a
// line logged in a completion block names the operation it belongs to. The whole signature
// when it does not read as one.
constexpr std::string_view functionName(std::string_view signature) {
  // The named function around any lambdas: the signature up to the first lambda's scope.
  std::size_t end = signature.size();
  for (std::string_view lambda : {"::<lambda", "::(anonymous class)", "::(lambda at "}) {
    end = std::min(end, signature.find(lambda));
  }
  const std::string_view s = signature.substr(0, end);
  auto isNamePart = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
  };
  // The parameter list: the first "(" outside brackets, past the scopes "(anonymous
  // namespace)" and the symbol of an operator, whose name ends there.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (depth == 0 && s.substr(i).starts_with("(anonymous namespace)")) {
      i += std::string_view("(anonymous namespace)").size() - 1;
    } else if (depth == 0 && s.substr(i).starts_with("operator") && (i == 0 || !isNamePart(s[i - 1]))) {
      std::size_t open = i + std::string_view("operator").size();
      if (s.substr(open).starts_with("()")) open += 2;
      while (open < s.size() && s[open] != '(') ++open;
      return open < s.size() ? s.substr(i, open - i) : signature;
    } else if (c == '(' && depth == 0) {
      // Back over template arguments, then over the name to its scope or return type.
      std::size_t stop = i;
      if (stop > 0 && s[stop - 1] == '>') {
        std::size_t angles = 0;
        do {
          --stop;
          if (s[stop] == '>') ++angles;
          if (s[stop] == '<') --angles;
        } while (stop > 0 && angles > 0);
      }
      std::size_t nameStart = stop;
      while (nameStart > 0 && isNamePart(s[nameStart - 1])) --nameStart;
      return nameStart < stop ? s.substr(nameStart, stop - nameStart) : signature;
    } else if (c == '<' || c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return signature;
}

// The function name of a signature as a text that lives for the process, made at compile
// time: what ZTK_LOG_AT hands on as the line's function.
template <std::size_t N>
struct FunctionNameText {
  char text[N]{};
  constexpr explicit FunctionNameText(std::string_view signature) {
    const std::string_view name = functionName(signature);
    for (std::size_t i = 0; i < name.size() && i + 1 < N; ++i) text[i] = name[i];
  }
};

}  // namespace ztk::platform::log

// The name of the function around the macro's use, a lambda's named function for a lambda.
#define ZTK_LOG_FUNCTION_NAME()                                                                    \
  ([]() -> const char* {                                                                           \
    static constexpr ::ztk::platform::log::FunctionNameText<sizeof(__PRETTY_FUNCTION__)> function{ \
        __PRETTY_FUNCTION__};                                                                      \
    return function.text;                                                                          \
  }())

// Logging with fmt-style formats: ZTK_LOG_INFO("loaded {} items", n).
#define ZTK_LOG_AT(flag, ...) \
  ::ztk::platform::log::write((flag), __FILE__, ZTK_LOG_FUNCTION_NAME(), __LINE__, ::fmt::format(__VA_ARGS__))
#define ZTK_LOG_ERROR(...) ZTK_LOG_AT(::ztk::platform::log::Error, __VA_ARGS__)
#define ZTK_LOG_WARN(...) ZTK_LOG_AT(::ztk::platform::log::Warning, __VA_ARGS__)
#define ZTK_LOG_INFO(...) ZTK_LOG_AT(::ztk::platform::log::Info, __VA_ARGS__)
#define ZTK_LOG_DEBUG(...) ZTK_LOG_AT(::ztk::platform::log::Debug, __VA_ARGS__)
#define ZTK_LOG_VERBOSE(...) ZTK_LOG_AT(::ztk::platform::log::Verbose, __VA_ARGS__)
