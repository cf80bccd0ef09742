#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ztk::sandbox {

// Whether a server on 127.0.0.1 answers as a host will meet it: each probe connects, sends one
// request and reads the head of the answer, every step waiting at most `timeout`. A probe
// answers "" when the server answered with status 200, else what went wrong ("connect:
// Network is unreachable", "answered HTTP/1.1 404 Not Found"). Any thread; nothing is kept.
constexpr std::chrono::seconds kProbeTimeout{10};

// GET `path` over plain HTTP from 127.0.0.1:`port`.
std::string probeHttp(std::uint16_t port, const std::string& path, std::chrono::milliseconds timeout = kProbeTimeout);

// GET `path` from https://`host` through the CONNECT proxy at 127.0.0.1:`proxyPort`, trusting
// only the CA of `caPem` and checking that the certificate names `host`.
std::string probeHttpsThroughProxy(std::uint16_t proxyPort, const std::string& host, const std::string& path,
                                   const std::string& caPem, std::chrono::milliseconds timeout = kProbeTimeout);

}  // namespace ztk::sandbox
