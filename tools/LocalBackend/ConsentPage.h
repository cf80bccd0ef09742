#pragma once

#include <cstdint>
#include <string>

#include "LocalBackend/LocalServer.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::backend {

// The web site of the legal documents for real web-view runs, over plain HTTP on 127.0.0.1:
// every path under "/legal/" shows one consent page that talks to the SDK through the page
// bridge "kvrucli". It shows the "app_name" query item it was loaded with, then, once the
// bridge is there, the title and app name the SDK handed it, and sets the navigation title.
// Its buttons: "accept" and "decline" answer and close, "more" asks the SDK to open a link
// (https://legal.ztk.test/full). Every request is recorded by the server.
class ConsentPage {
 public:
  // Serves on `port` of 127.0.0.1 (0: a free one).
  explicit ConsentPage(std::uint16_t port = 0);

  LocalServer& server() { return server_; }
  // "http://127.0.0.1:<port>/legal/<name>".
  std::string documentUrl(const std::string& name) const;
  // The consent records with each "url" moved to this site, keeping its last path segment
  // ("https://legal.ztk.test/terms/3" becomes documentUrl("terms-3")).
  Json withDocumentUrls(Json consents) const;

 private:
  LocalServer server_;
};

}  // namespace ztk::backend
