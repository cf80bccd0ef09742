#pragma once

#include <string>

#include "LocalBackend/LocalServer.h"

namespace ztk::backend {

// A streaming service's own sign-in site for real web-view runs, over plain HTTP on
// 127.0.0.1: "/signin" shows a form with the fields "user" and "pass"; posting it sets the
// cookie "sid" and redirects (303) to "/done", which shows the signed-in page. Every
// request is recorded by the server.
class SignInPage {
 public:
  SignInPage();

  LocalServer& server() { return server_; }
  // "http://127.0.0.1:<port>/signin".
  std::string signInUrl() const;
  std::string doneUrl() const;

 private:
  LocalServer server_{LocalServer::Options{false}};
};

}  // namespace ztk::backend
