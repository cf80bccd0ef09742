// What a service's page script may ask of its fetch: a request header field (the first line,
// "name: value") and the addresses a host name may resolve to (the rest, read as IPv4 and
// IPv6 addresses, and as a host text). The refusals must not depend on a spelling: a header
// name in any letter case, an address as a socket address, as IPv4-mapped IPv6 or written as
// text all get one answer, and "Cookie" alone depends on whether a jar owns the cookies.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "Platform/Net/AddressPolicy.h"
#include "Platform/Net/HttpHeaders.h"
#include "Services/HttpClient/HttpClient.h"

using namespace ztk;
using platform::AddressScope;

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void checkHeader(std::string_view line) {
  const auto colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  for (bool jar : {false, true}) {
    const bool forbidden = detail::HttpClient::isForbiddenRequestHeader(name, value, jar);
    fuzz::require(detail::HttpClient::isForbiddenRequestHeader(upper(name), value, jar) == forbidden);
    fuzz::require(detail::HttpClient::isForbiddenRequestHeader(platform::toLowerAscii(name), value, jar) == forbidden);
  }
  if (!platform::equalsIgnoringCase(name, "Cookie")) {
    fuzz::require(detail::HttpClient::isForbiddenRequestHeader(name, value, false) ==
                  detail::HttpClient::isForbiddenRequestHeader(name, value, true));
  }
}

void checkIpv4(const unsigned char bytes[4]) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  std::memcpy(&v4.sin_addr, bytes, 4);
  const AddressScope scope = platform::addressScope(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);

  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  mapped.sin6_addr.s6_addr[10] = 0xFF;
  mapped.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(&mapped.sin6_addr.s6_addr[12], bytes, 4);
  fuzz::require(platform::addressScope(reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped) == scope);

  char text[INET6_ADDRSTRLEN] = {};
  fuzz::require(::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr);
  fuzz::require(platform::hostAddressScope(text) == scope);
  // The same address as one number, as a URL host may spell it.
  const std::uint32_t number = ntohl(v4.sin_addr.s_addr);
  fuzz::require(platform::hostAddressScope(std::to_string(number)) == scope);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", number);
  fuzz::require(platform::hostAddressScope(hex) == scope);
  fuzz::require(platform::hostAddressScope("[::ffff:" + std::string(text) + "]") == scope);
}

void checkIpv6(const unsigned char bytes[16]) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  std::memcpy(&v6.sin6_addr, bytes, 16);
  const AddressScope scope = platform::addressScope(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  char text[INET6_ADDRSTRLEN] = {};
  fuzz::require(::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr);
  fuzz::require(platform::hostAddressScope(text) == scope);
  fuzz::require(platform::hostAddressScope("[" + std::string(text) + "]") == scope);
  // A socket address cut short is never taken for a public one.
  fuzz::require(platform::addressScope(reinterpret_cast<const sockaddr*>(&v6), sizeof v6 - 1) ==
                AddressScope::Unspecified);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [header, rest] = fuzz::firstLine(fuzz::text(data, size));
  checkHeader(header);
  const auto* bytes = reinterpret_cast<const unsigned char*>(rest.data());
  if (rest.size() >= 4) checkIpv4(bytes);
  if (rest.size() >= 16) checkIpv6(bytes);
  // Any text as a host: an answer or none, never a crash; under "localhost" it is loopback.
  (void)platform::hostAddressScope(rest);
  const std::string localName = std::string(rest.substr(0, 200)) + ".localhost";
  if (localName.find_first_of(std::string_view(" \t\r\n\v\f\0", 7)) == std::string::npos) {
    fuzz::require(platform::hostAddressScope(localName) == AddressScope::Loopback);
  }
  return 0;
}
