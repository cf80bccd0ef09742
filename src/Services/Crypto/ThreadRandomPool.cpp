#include "Services/Crypto/ThreadRandomPool.h"

namespace ztk::detail {

CryptoPP::AutoSeededRandomPool& threadRandomPool() {
  thread_local CryptoPP::AutoSeededRandomPool pool(false, 32);
  return pool;
}

}  // namespace ztk::detail
