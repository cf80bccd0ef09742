#include "Platform/Dispatch/Guard.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "Platform/Log/Log.h"

namespace ztk::platform {

namespace {

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace

std::string describeCurrentException() noexcept {
  try {
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string text = type ? demangled(type->name()) : std::string("an unknown exception");
    try {
      throw;
    } catch (const std::exception& e) {
      text += " - ";
      text += e.what();
    } catch (...) {
    }
    return text;
  } catch (...) {
    return "an exception";  // no memory left to describe it
  }
}

void logCurrentException(const char* where) noexcept {
  try {
    ZTK_LOG_ERROR("{} threw {}", where, describeCurrentException());
  } catch (...) {
    // Logging itself failed (no memory); the caller goes on all the same.
  }
}

}  // namespace ztk::platform
