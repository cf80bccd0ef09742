#pragma once

#include <cstdint>
#include <string>

#include "LocalBackend/LocalServer.h"

namespace ztk::backend {

// A streaming service's own sign-in site for real web-view runs, over plain HTTP on
// 127.0.0.1: "/signin" shows a form with the fields "user" and "pass" (and the line
// "session" when the request carries the cookie "sid"); posting it sets the cookie "sid" and
// redirects (303) to "/done", which shows the signed-in page. Every request is recorded by
// the server.
class SignInPage {
 public:
  // Serves on `port` of 127.0.0.1 (0: a free one).
  explicit SignInPage(std::uint16_t port = 0);

  LocalServer& server() { return server_; }
  // "http://127.0.0.1:<port>/signin".
  std::string signInUrl() const;
  std::string doneUrl() const;

 private:
  LocalServer server_;
};

}  // namespace ztk::backend
