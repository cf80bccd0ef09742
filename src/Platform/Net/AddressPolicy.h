#pragma once

#include <sys/socket.h>

#include <optional>
#include <string_view>

namespace ztk::platform {

// Where an IP address leads, as far as a request made for outside input is concerned: a
// public address is somebody's server on the internet; the others reach this machine or the
// networks around it, whose services trust their neighbours.
enum class AddressScope {
  Public,
  Unspecified,  // 0.0.0.0/8 and ::, which Linux connects to this machine
  Loopback,     // 127.0.0.0/8 and ::1
  LinkLocal,    // 169.254.0.0/16 and fe80::/10
  Private,      // 10/8, 172.16/12, 192.168/16, 100.64/10 (carrier NAT), fc00::/7, fec0::/10
};

// The scope of a socket address. An IPv4-mapped IPv6 address (::ffff:127.0.0.1) is the IPv4
// address it carries. Anything but a whole IPv4 or IPv6 address counts as Unspecified.
AddressScope addressScope(const sockaddr* address, socklen_t length);

// The scope of a URL host written as an address: IPv6 with or without brackets, IPv4 in any
// spelling the C library's resolver takes ("127.1", "0x7f000001", "017700000001"), and the
// names "localhost" and "*.localhost", which always name this machine. None for any other
// name, whose addresses only a resolver knows.
std::optional<AddressScope> hostAddressScope(std::string_view host);

// What a URL session may reach; the default reaches everything. Requests built from outside
// input (a service's page script) get the strict form, so that they can do no more than a
// web page's own fetch could.
struct PeerPolicy {
  // Connects only to public addresses. The addresses a name resolves to are checked before
  // each connection is made, and the connection's address again before each request on it
  // (also on a connection kept from an earlier request), on every redirect hop; a task that
  // finds none fails with UrlErrorNonPublicAddress. Through a proxy, which resolves names
  // itself, hosts written as such addresses and localhost names are refused.
  bool publicAddressesOnly = false;
  // A redirect from https to http fails with UrlErrorInsecureRedirect.
  bool refuseInsecureRedirects = false;
};

}  // namespace ztk::platform
