#pragma once

#include <fmt/format.h>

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

// Logging with fmt-style formats: ZTK_LOG_INFO("loaded {} items", n).
#define ZTK_LOG_AT(flag, ...) \
  ::ztk::platform::log::write((flag), __FILE__, __func__, __LINE__, ::fmt::format(__VA_ARGS__))
#define ZTK_LOG_ERROR(...) ZTK_LOG_AT(::ztk::platform::log::Error, __VA_ARGS__)
#define ZTK_LOG_WARN(...) ZTK_LOG_AT(::ztk::platform::log::Warning, __VA_ARGS__)
#define ZTK_LOG_INFO(...) ZTK_LOG_AT(::ztk::platform::log::Info, __VA_ARGS__)
#define ZTK_LOG_DEBUG(...) ZTK_LOG_AT(::ztk::platform::log::Debug, __VA_ARGS__)
#define ZTK_LOG_VERBOSE(...) ZTK_LOG_AT(::ztk::platform::log::Verbose, __VA_ARGS__)
