// Linked into every test program (not through the support library, whose members a program
// takes only when it calls them): no test can reach past this machine, whatever the checks
// of the code under test let through.
#include "support/LoopbackGuard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdio>
#include <string>

#include "Platform/Net/AddressPolicy.h"
#include "Platform/Net/UrlSession.h"

namespace ztk::test {
namespace {

std::string addressText(const sockaddr* address, socklen_t length) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
  } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof(text));
  }
  return text;
}

[[maybe_unused]] const bool installed = [] {
  platform::setConnectionGuardForTesting(&loopbackOnly);
  return true;
}();

}  // namespace

bool loopbackOnly(const sockaddr* address, socklen_t length) noexcept {
  if (platform::addressScope(address, length) == platform::AddressScope::Loopback) return true;
  try {
    const std::string text = addressText(address, length);
    std::fprintf(stderr, "A test asked for a connection to %s, past this machine: refused\n", text.c_str());
    ADD_FAILURE() << "A connection to " << text << " was asked for; tests reach only loopback addresses";
  } catch (...) {
  }
  return false;
}

}  // namespace ztk::test
