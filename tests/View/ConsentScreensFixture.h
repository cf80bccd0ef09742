#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle/HostBundle.h"
#include "Platform/Dispatch/Clock.h"
#include "Services/Consents/ConsentsService.h"
#include "View/UserConsentPageViewController.h"
#include "support/BackendFixture.h"
#include "support/RecordingUI.h"
#include "support/ScriptedWebView.h"

namespace ztk::test {

// The consent screens over the doubles: scripted web views, the recording UI with one key
// window, and the real consents service over the local back-end (whose legal consents are
// the fixture's "c-terms", mandatory, and "c-news", optional). The host app is "Host App".
class ConsentScreensFixture : public BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    savedInfo_ = platform::HostBundle::shared().infoDictionary();
    platform::HostBundle::shared().setInfoDictionary(Json{{"CFBundleDisplayName", "Host App"}});
  }
  void TearDown() override {
    pumpPending();
    platform::HostBundle::shared().setInfoDictionary(savedInfo_);
    BackendFixture::TearDown();
  }

  static std::shared_ptr<detail::LegalConsent> consent(const std::string& id, bool mandatory, std::int64_t status = 0,
                                                       const std::string& url = "") {
    auto c = std::make_shared<detail::LegalConsent>();
    c->id = id;
    c->mandatory = mandatory;
    c->status = status;
    c->title = "Title of " + id;
    c->url = url.empty() ? "https://legal.ztk.test/" + id : url;
    c->actionable = true;
    return c;
  }

  static std::shared_ptr<ScriptedWebView> viewOf(const detail::UserConsentPageViewController& page) {
    return std::dynamic_pointer_cast<ScriptedWebView>(page.webView());
  }

  // Plays the load of the page's document in its view.
  static void load(const detail::UserConsentPageViewController& page) { viewOf(page)->finishLoad(page.mainUrl()); }

  // Posts a request of the page's own script to "kvrucli" and runs what it started on the
  // main queue; returns whether the bridge received it.
  static bool send(const detail::UserConsentPageViewController& page, const std::string& name,
                   const Json& data = nullptr, const Json& handle = nullptr, const std::string& frameUrl = "") {
    Json body{{"name", name}, {"data", data}};
    if (!handle.is_null()) body["handle"] = handle;
    return viewOf(page)->postMessage("kvrucli", body, platform::ScriptWorld::Page, {true, frameUrl});
  }

  // The scripts evaluated in the page's view.
  static std::vector<std::string> scripts(const detail::UserConsentPageViewController& page) {
    std::vector<std::string> out;
    for (const auto& e : viewOf(page)->evaluations()) out.push_back(e.script);
    return out;
  }
  static bool evaluated(const detail::UserConsentPageViewController& page, const std::string& script) {
    const auto all = scripts(page);
    return std::find(all.begin(), all.end(), script) != all.end();
  }

  // The reply to a page request with this text handle.
  static std::string replyTo(const std::string& handle) {
    return "window.kvrucli._recvMessageAsync(\"" + handle + "\", false, null);";
  }

  std::size_t posts(const std::string& id, const std::string& action) {
    return backend.requests("POST", "/v1/legal/consents/" + id + "/" + action).size();
  }
  void failNext(const std::string& id, const std::string& action, int times = 1) {
    backend.inject({"POST", "", "/v1/legal/consents/" + id + "/" + action, {400, {}, "", "text/plain"}, times});
  }

  ScopedScriptedWebEngine engine;
  ScopedRecordingUI ui;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  detail::ConsentsService consents{client, telemetry, clock};

 private:
  Json savedInfo_;
};

}  // namespace ztk::test
