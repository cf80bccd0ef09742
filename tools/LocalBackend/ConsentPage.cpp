#include "LocalBackend/ConsentPage.h"

namespace ztk::backend {

namespace {

constexpr const char* kHead = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Legal document</title>
<style>body{font-family:sans-serif;background:#111;color:#eee;margin:0;
padding:24px 24px calc(24px + var(--kvrucli-inset-bottom, 0px))}
h1{font-size:24px}p{line-height:1.5;color:#ccc}a{color:#6fa8ff}
button{font-size:18px;padding:10px 28px;margin:16px 12px 0 0;border:0;border-radius:22px}
#accept{background:#2e7de9;color:#fff}#decline{background:#444;color:#eee}</style></head>
<body><h1 id="heading">Legal document</h1>
<p id="asked">)";

constexpr const char* kTail = R"(</p>
<p>Please read this document. By accepting it you agree to its terms; you may decline it.</p>
<p><a id="more" href="#">Read the full text</a></p>
<button id="accept">Accept</button><button id="decline">Decline</button>
<script>
window.addEventListener('kvrucli:ready', function (event) {
  document.getElementById('heading').textContent = event.detail.title;
  document.getElementById('asked').textContent = 'Asked by ' + event.detail.appName;
  document.body.dataset.bridge = 'ready';
  window.kvrucli.setTitle(event.detail.title + ' (please read)');
});
function answer(name) {
  var bridge = window.kvrucli;
  if (!bridge) return;
  bridge[name]().then(function () { return bridge.close(); });
}
document.getElementById('accept').addEventListener('click', function () { answer('accept'); });
document.getElementById('decline').addEventListener('click', function () { answer('decline'); });
document.getElementById('more').addEventListener('click', function (event) {
  event.preventDefault();
  if (window.kvrucli) window.kvrucli.openUrl('https://legal.ztk.test/full');
});
</script></body></html>)";

std::string htmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded value of the query item, "" when it is missing or has no value.
std::string queryItem(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    const auto eq = item.find('=');
    if (item.substr(0, eq) == name && eq != std::string::npos) {
      std::string value;
      for (std::size_t i = eq + 1; i < item.size(); ++i) {
        if (item[i] == '%' && i + 2 < item.size() && hexValue(item[i + 1]) >= 0 && hexValue(item[i + 2]) >= 0) {
          value.push_back(static_cast<char>(hexValue(item[i + 1]) * 16 + hexValue(item[i + 2])));
          i += 2;
        } else {
          value.push_back(item[i] == '+' ? ' ' : item[i]);
        }
      }
      return value;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

ConsentPage::ConsentPage(std::uint16_t port) : server_(LocalServer::Options{.tls = false, .port = port}) {
  server_.fallback([](const RecordedRequest& request) {
    if (!request.path.starts_with("/legal/")) return ScriptedAnswer{404, {}, "No such document.", "text/plain"};
    const std::string page =
        std::string(kHead) + "Loaded for " + htmlEscaped(queryItem(request.query, "app_name")) + kTail;
    return ScriptedAnswer{200, {}, page, "text/html; charset=utf-8"};
  });
  server_.start();
}

std::string ConsentPage::documentUrl(const std::string& name) const { return server_.baseUrl() + "/legal/" + name; }

Json ConsentPage::withDocumentUrls(Json consents) const {
  if (!consents.is_array()) return consents;
  for (auto& consent : consents) {
    if (!consent.is_object() || !consent.contains("url") || !consent["url"].is_string()) continue;
    std::string url = consent["url"].get<std::string>();
    if (auto scheme = url.find("://"); scheme != std::string::npos) url = url.substr(scheme + 3);
    auto slash = url.find('/');
    std::string path = slash == std::string::npos ? std::string() : url.substr(slash + 1);
    for (auto& c : path) {
      if (c == '/') c = '-';
    }
    consent["url"] = documentUrl(path);
  }
  return consents;
}

}  // namespace ztk::backend
