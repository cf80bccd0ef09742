#pragma once

#include <cryptopp/osrng.h>

namespace ztk::detail {

// The calling thread's random pool: the library's automatically seeded pool, seeded from the
// operating system with 32 bytes (non-blocking) on the thread's first use, and destroyed when
// the thread ends. Threads never share a pool, so no lock is needed.
CryptoPP::AutoSeededRandomPool& threadRandomPool();

}  // namespace ztk::detail
