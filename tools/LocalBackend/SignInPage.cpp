#include "LocalBackend/SignInPage.h"

namespace ztk::backend {

namespace {

constexpr const char* kForm = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Flix sign-in</title>
<style>body{font-family:sans-serif;background:#fff;margin:32px}label{display:block;margin-top:12px}
input{font-size:18px;width:280px}button{margin-top:16px;font-size:18px}</style></head>
<body><h1>Sign in to Flix</h1>
<form method="post" action="/signin">
<label>E-mail <input id="user" name="user" type="email"></label>
<label>Password <input id="pass" name="pass" type="password"></label>
<input type="hidden" name="csrf" value="c-1">
<button id="go" type="submit">Sign in</button>
</form></body></html>)";

constexpr const char* kDone = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Signed in</title></head>
<body><h1>You are signed in</h1></body></html>)";

}  // namespace

SignInPage::SignInPage() {
  server_.route("/signin", [](const RecordedRequest& request) {
    if (request.method == "POST") {
      return ScriptedAnswer{
          303, {{"Location", "/done"}, {"Set-Cookie", "sid=s-1; Path=/; HttpOnly"}}, "", "text/plain"};
    }
    return ScriptedAnswer{200, {}, kForm, "text/html; charset=utf-8"};
  });
  server_.route("/done", [](const RecordedRequest&) {
    return ScriptedAnswer{200, {}, kDone, "text/html; charset=utf-8"};
  });
  server_.start();
}

std::string SignInPage::signInUrl() const { return server_.baseUrl() + "/signin"; }
std::string SignInPage::doneUrl() const { return server_.baseUrl() + "/done"; }

}  // namespace ztk::backend
