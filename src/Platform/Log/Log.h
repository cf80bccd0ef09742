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

namespace detail_name {

constexpr bool isWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}
constexpr bool isWordPart(char c) { return isWordStart(c) && c != '~'; }

// The index just past the ")" that closes the "(" at `open` (or the end).
constexpr std::size_t pastGroup(std::string_view s, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) return i + 1;
  }
  return s.size();
}

// The index just past an operator's symbol or type, `at` being just past the word "operator":
// "()", "<", "<<=", "->", "[]", "bool", "new[]", "std::vector<int>", "\"\"_km".
constexpr std::size_t pastOperator(std::string_view s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && s[i] == ' ') ++i;
  if (s.substr(i).starts_with("()")) return i + 2;
  if (s.substr(i).starts_with("\"\"")) {
    i += 2;
    while (i < s.size() && (isWordPart(s[i]) || s[i] == ' ')) ++i;
    return i;
  }
  if (i < s.size() && isWordStart(s[i])) {
    // A conversion, new or delete: up to the parameter list, past the type's brackets.
    std::size_t angles = 0;
    for (; i < s.size() && (s[i] != '(' || angles > 0); ++i) {
      if (s[i] == '<') ++angles;
      if (s[i] == '>' && angles > 0) --angles;
    }
    return i;
  }
  constexpr std::string_view kSymbols = "+-*/%^&|~!=<>,[]";
  while (i < s.size() && kSymbols.find(s[i]) != std::string_view::npos) ++i;
  return i;
}

constexpr std::string_view trimmedRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace detail_name

// The name of the function that a compiler's full signature of it names (GCC's and clang's
// __PRETTY_FUNCTION__), without scope, return type, template arguments and parameters:
// "configureOperation", "operator<", "~Facade". For a lambda, whose own name is only
// "operator()", it is the named function around it (also when that function is a template
// whose arguments name other lambdas), so that a line logged in a completion block names the
// operation it belongs to; a lambda outside any function is "operator()". The whole
// signature when it does not read as one.
//
// The name is the word just before the first parameter list outside every bracket (and past
// that word's own template arguments). Parentheses outside brackets that do not follow a word
// are a declarator's, as in the return type "void (* get(int))(int)", and the name is inside
// them; those of scopes without a name ("(anonymous namespace)", clang's "(lambda at ...)")
// are passed over, and so are the symbols of operators, whose "<", ">" and "()" are no
// brackets.
constexpr std::string_view functionName(std::string_view s) {
  using namespace detail_name;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t depth = 0;                           // brackets open: < ( [ {
  std::size_t nameStart = kNone, nameEnd = kNone;  // the last word outside brackets
  std::size_t callableEnd = kNone;                 // where that word's parameter list would start
  bool inNamesTemplate = false;                    // inside the template arguments of that word
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (isWordStart(c)) {
      const std::size_t start = i;
      for (++i; i < s.size() && isWordPart(s[i]);) ++i;
      const std::string_view word = s.substr(start, i - start);
      if (word == "operator") {
        const std::size_t end = pastOperator(s, i);
        if (depth == 0) return trimmedRight(s.substr(start, end - start));
        i = end;
      } else if (depth == 0 && (word == "decltype" || word == "__typeof__" || word == "typeof") && i < s.size() &&
                 s[i] == '(') {
        i = pastGroup(s, i);
      } else if (depth == 0) {
        nameStart = start;
        nameEnd = callableEnd = i;
      }
      continue;
    }
    if (c == '(' && depth == 0) {
      if (i == callableEnd) return s.substr(nameStart, nameEnd - nameStart);
      const std::string_view rest = s.substr(i);
      const bool unnamedScope =
          rest.starts_with("(anonymous ") || rest.starts_with("(lambda at ") || rest.starts_with("(unnamed ");
      i = unnamedScope ? pastGroup(s, i) : i + 1;
      continue;
    }
    if (c == '<' || c == '(' || c == '[' || c == '{') {
      if (depth == 0 && c == '<' && i == callableEnd) inNamesTemplate = true;
      ++depth;
    } else if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) {
      if (--depth == 0 && inNamesTemplate) {
        inNamesTemplate = false;
        if (c == '>') callableEnd = i + 1;
      }
    }
    ++i;
  }
  if (s.starts_with("<lambda") || s.starts_with("{lambda")) return "operator()";
  return s;
}

// The function name of a signature as a text that lives for the process, made at compile
// time: what ZTK_LOG_AT hands on as the line's function.
template <std::size_t N>
struct FunctionNameText {
  char text[N + 1]{};
  constexpr explicit FunctionNameText(std::string_view signature) {
    const std::string_view name = functionName(signature);
    for (std::size_t i = 0; i < name.size() && i < N; ++i) text[i] = name[i];
  }
};

}  // namespace ztk::platform::log

// The name of the function around the macro's use, a lambda's named function for a lambda.
// Only the name is kept in the program, however long the signature is.
#define ZTK_LOG_FUNCTION_NAME()                                                                         \
  ([]() -> const char* {                                                                                \
    static constexpr std::size_t size = ::ztk::platform::log::functionName(__PRETTY_FUNCTION__).size(); \
    static constexpr ::ztk::platform::log::FunctionNameText<size> function{__PRETTY_FUNCTION__};        \
    return function.text;                                                                               \
  }())

// Logging with fmt-style formats: ZTK_LOG_INFO("loaded {} items", n).
#define ZTK_LOG_AT(flag, ...) \
  ::ztk::platform::log::write((flag), __FILE__, ZTK_LOG_FUNCTION_NAME(), __LINE__, ::fmt::format(__VA_ARGS__))
#define ZTK_LOG_ERROR(...) ZTK_LOG_AT(::ztk::platform::log::Error, __VA_ARGS__)
#define ZTK_LOG_WARN(...) ZTK_LOG_AT(::ztk::platform::log::Warning, __VA_ARGS__)
#define ZTK_LOG_INFO(...) ZTK_LOG_AT(::ztk::platform::log::Info, __VA_ARGS__)
#define ZTK_LOG_DEBUG(...) ZTK_LOG_AT(::ztk::platform::log::Debug, __VA_ARGS__)
#define ZTK_LOG_VERBOSE(...) ZTK_LOG_AT(::ztk::platform::log::Verbose, __VA_ARGS__)
