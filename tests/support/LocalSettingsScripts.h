#pragma once

#include <string>

#include "LocalBackend/LocalServer.h"

// A channel's local-settings script of our own and the shop site it talks to, for the tests
// of the hidden script host.

namespace ztk::test {

// A service's script as a back-end would deliver it: it signs in with a JSON body, lists
// profiles from a page behind a redirect with the sign-in's cookie, and checks PINs itself.
// Base64 is done by hand: the script engine of the tests has no atob/btoa.
inline constexpr const char* kServiceScript = R"JS(
(function () {
  var B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  function encode(text) {
    var out = '';
    for (var i = 0; i < text.length; i += 3) {
      var n = (text.charCodeAt(i) << 16) | ((text.charCodeAt(i + 1) || 0) << 8) | (text.charCodeAt(i + 2) || 0);
      out += B64[(n >> 18) & 63] + B64[(n >> 12) & 63] + (i + 1 < text.length ? B64[(n >> 6) & 63] : '=') +
             (i + 2 < text.length ? B64[n & 63] : '=');
    }
    return out;
  }
  function decode(text) {
    var out = '', bits = 0, value = 0;
    for (var i = 0; i < text.length && text[i] !== '='; i++) {
      value = ((value << 6) | B64.indexOf(text[i])) & 0xffffff;
      bits += 6;
      if (bits >= 8) { bits -= 8; out += String.fromCharCode((value >> bits) & 255); }
    }
    return out;
  }
  var shop = 'https://shop.ztk.test';
  window.local_settings = {
    isLoginDoneAsync: async function (request) {
      return /\/home$/.test(request.url) && request.cookies.some(function (c) { return c.name === 'session'; });
    },
    validateLoginAsync: async function (request) {
      await kvrlshi.logEvent('shop.login.posting');
      var answer = await kvrlshi.fetch({ url: shop + '/login', method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: encode(JSON.stringify({ user: request.fields.user, password: request.fields.password })) });
      if (answer.status !== 200) return { status: 'ErrorWrongCredentials', message: '' };
      var account = JSON.parse(decode(answer.body));
      return { status: 'Success', message: 'welcome', username: account.user,
               cached_state: { cookies: await kvrlshi.getCookies(shop + '/'), extra: { plan: account.plan } } };
    },
    getProfilesAsync: async function (request) {
      var answer = await kvrlshi.fetch({ url: shop + '/moved' });
      if (!answer.redirected || answer.status !== 200) return { status: 'ErrorUnknown' };
      var list = JSON.parse(decode(answer.body));
      return { status: 0, profiles: list.map(function (p) { return { id: p.id, name: p.name, is_kids: p.kids }; }) };
    },
    validateProfileAsync: async function (request) {
      var c = request.credentials;
      return c.pin === '1234' ? { status: 'Success' }
                              : { status: 'ErrorIncorrectPin', message: 'wrong PIN for ' + c.profile_id };
    }
  };
})();
)JS";

// The shop's pages under any host of `server`: "/login" (POST of {"user", "password"}; the
// password "harbour-1" gets the cookie sid=abc and the account), "/moved" (302 to
// "/profiles"), "/profiles" (two profiles, only with the cookie), "/bytes" (echoes the body
// and its length) and "/missing" (404).
inline void serveShop(backend::LocalServer& server) {
  using backend::RecordedRequest;
  using backend::ScriptedAnswer;
  server.route("/login", [](const RecordedRequest& r) {
    if (r.body.find("\"password\":\"harbour-1\"") == std::string::npos) return ScriptedAnswer{403, {}, "no"};
    return ScriptedAnswer{200,
                          {{"Set-Cookie", "sid=abc; Path=/; Domain=shop.ztk.test"}},
                          R"({"user":"anna","plan":"family"})",
                          "application/json"};
  });
  server.route("/moved", [](const RecordedRequest&) { return ScriptedAnswer{302, {{"Location", "/profiles"}}, ""}; });
  server.route("/profiles", [](const RecordedRequest& r) {
    if (r.header("Cookie").find("sid=abc") == std::string::npos) return ScriptedAnswer{401, {}, "sign in first"};
    return ScriptedAnswer{200,
                          {},
                          R"([{"id":"p1","name":"Anna","kids":false},{"id":"p2","name":"Kim","kids":true}])",
                          "application/json"};
  });
  server.route("/bytes", [](const RecordedRequest& r) {
    return ScriptedAnswer{200, {{"X-Echo-Length", std::to_string(r.body.size())}}, r.body, "application/octet-stream"};
  });
  server.route("/missing", [](const RecordedRequest&) { return ScriptedAnswer{404, {}, "gone"}; });
}

}  // namespace ztk::test
