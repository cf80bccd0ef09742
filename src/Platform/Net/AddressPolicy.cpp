#include "Platform/Net/AddressPolicy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/Net/HttpHeaders.h"  // toLowerAscii

namespace ztk::platform {
namespace {

// `address` in host byte order.
AddressScope ipv4Scope(std::uint32_t address) {
  auto within = [address](std::uint32_t network, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == network;
  };
  if (within(0x00000000, 8)) return AddressScope::Unspecified;
  if (within(0x7F000000, 8)) return AddressScope::Loopback;
  if (within(0xA9FE0000, 16)) return AddressScope::LinkLocal;
  if (within(0x0A000000, 8) || within(0xAC100000, 12) || within(0xC0A80000, 16) || within(0x64400000, 10)) {
    return AddressScope::Private;
  }
  return AddressScope::Public;
}

AddressScope ipv6Scope(const in6_addr& address) {
  const std::uint8_t* b = address.s6_addr;
  static constexpr std::uint8_t zeros[16] = {};
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    return ipv4Scope(std::uint32_t{b[12]} << 24 | std::uint32_t{b[13]} << 16 | std::uint32_t{b[14]} << 8 | b[15]);
  }
  if (std::memcmp(b, zeros, 16) == 0) return AddressScope::Unspecified;
  if (IN6_IS_ADDR_LOOPBACK(&address)) return AddressScope::Loopback;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressScope::LinkLocal;
  if ((b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)) return AddressScope::Private;
  return AddressScope::Public;
}

}  // namespace

AddressScope addressScope(const sockaddr* address, socklen_t length) {
  if (!address) return AddressScope::Unspecified;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return ipv4Scope(ntohl(v4.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    return ipv6Scope(v6.sin6_addr);
  }
  return AddressScope::Unspecified;
}

std::optional<AddressScope> hostAddressScope(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host.size() > 255) return std::nullopt;
  const std::string text(host);
  // The C functions read up to a NUL, and inet_aton also stops at white space: neither may
  // cut the text short.
  if (text.find_first_of(std::string_view(" \t\r\n\v\f\0", 7)) != std::string::npos) return std::nullopt;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return ipv6Scope(v6);
  in_addr v4{};
  if (::inet_aton(text.c_str(), &v4) != 0) return ipv4Scope(ntohl(v4.s_addr));
  std::string name = toLowerAscii(text);
  if (name.back() == '.') name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return AddressScope::Loopback;
  return std::nullopt;
}

}  // namespace ztk::platform
