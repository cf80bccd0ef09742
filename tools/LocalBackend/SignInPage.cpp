#include "LocalBackend/SignInPage.h"

namespace ztk::backend {

namespace {

constexpr const char* kForm = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Flix sign-in</title>
<style>body{font-family:sans-serif;background:#fff;margin:32px}label{display:block;margin-top:12px}
input{font-size:18px;width:280px}button{margin-top:16px;font-size:18px}</style></head>
<body><h1>Sign in to Flix</h1>
%SESSION%<form method="post" action="/signin">
<label>E-mail <input id="user" name="user" type="email"></label>
<label>Password <input id="pass" name="pass" type="password"></label>
<input type="hidden" name="csrf" value="c-1">
<button id="go" type="submit">Sign in</button>
</form></body></html>)";

constexpr const char* kDone = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Signed in</title></head>
<body><h1>You are signed in</h1></body></html>)";

}  // namespace

SignInPage::SignInPage(std::uint16_t port) : server_(LocalServer::Options{.tls = false, .port = port}) {
  server_.route("/signin", [](const RecordedRequest& request) {
    if (request.method == "POST") {
      return ScriptedAnswer{
          303, {{"Location", "/done"}, {"Set-Cookie", "sid=s-1; Path=/; HttpOnly"}}, "", "text/plain"};
    }
    // A visitor who still holds the session cookie of an earlier sign-in is greeted as such.
    std::string page = kForm;
    const bool session = request.header("Cookie").find("sid=") != std::string::npos;
    page.replace(page.find("%SESSION%"), 9, session ? "<p id=\"session\">You are signed in already.</p>\n" : "");
    return ScriptedAnswer{200, {}, page, "text/html; charset=utf-8"};
  });
  server_.route("/done", [](const RecordedRequest&) {
    return ScriptedAnswer{200, {}, kDone, "text/html; charset=utf-8"};
  });
  server_.start();
}

std::string SignInPage::signInUrl() const { return server_.baseUrl() + "/signin"; }
std::string SignInPage::doneUrl() const { return server_.baseUrl() + "/done"; }

}  // namespace ztk::backend
