#pragma once

#include <sys/socket.h>

namespace ztk::test {

// The connection guard that every test program sets on the URL sessions before its first
// test (LoopbackGuard.cc): a connection to any address outside 127.0.0.0/8 and ::1 is not
// made, and the test that asked for it fails, naming the address.
bool loopbackOnly(const sockaddr* address, socklen_t length) noexcept;

}  // namespace ztk::test
