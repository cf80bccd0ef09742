#pragma once

#include <locale>

namespace ztk::done {

// The classic POSIX locale, built once when the library loads and only read afterwards. Its
// character-type facet maps only the ASCII letters; bytes of 128 and above map to themselves.
extern const std::locale InvariantLocale;

}  // namespace ztk::done
