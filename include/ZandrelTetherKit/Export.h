#pragma once

// ZTK_EXPORT marks what libZandrelTetherKit.so exports. The library is built with hidden
// visibility, so only what carries this mark can be used from outside it: every class,
// free function and variable that a public header declares must carry it, and nothing else
// may. Write it after `class` or `struct` (`class ZTK_EXPORT Name`), and in front of a free
// function or an `extern` variable (`ZTK_EXPORT void f();`, `extern ZTK_EXPORT const T x;`).
// Classes that are thrown or held through a base (exceptions, delegates) need it as well,
// so that their type information is one across the library and the host.
#define ZTK_EXPORT __attribute__((visibility("default")))
