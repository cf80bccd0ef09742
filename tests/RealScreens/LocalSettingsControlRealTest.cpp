// The hidden local-settings host in a real WebKitGTK view on a headless display (see
// tests.cmake): the SDK's bridge script and a service script of our own, its fetches and
// cookies through the host's HTTP client against the local back-end.
#include <gtest/gtest.h>

#include "Common/Errors.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "View/LocalSettingsControl.h"
#include "support/BackendFixture.h"
#include "support/LocalSettingsScripts.h"

namespace ztk::detail {
namespace {

class LocalSettingsInARealView : public test::BackendFixture {
 protected:
  void SetUp() override {
    if (!platform::GtkRuntime::available()) GTEST_SKIP() << "no display";
    BackendFixture::SetUp();
    test::serveShop(backend.server());
  }
  void TearDown() override {
    hosts.clear();
    BackendFixture::TearDown();
  }

  std::shared_ptr<LocalSettingsControl> makeControl(const std::string& script) {
    LocalSettingsControl::Dependencies dependencies{&telemetry, &client, &settings, std::nullopt,
                                                    backend.sessionHooks()};
    dependencies.sessionHooks.resolverOverrides.push_back({"shop.ztk.test", 443, backend.port()});
    auto control = std::make_shared<LocalSettingsControl>(std::move(dependencies));
    control->setupWebView("flix", 0, script, "ShopApp/3.1");
    hosts.push_back(control);
    return control;
  }

  std::vector<std::shared_ptr<LocalSettingsControl>> hosts;
};

TEST_F(LocalSettingsInARealView, AServiceScriptRunsItsFourOperations) {
  auto control = makeControl(test::kServiceScript);
  ASSERT_NE(control->webView(), nullptr);
  ASSERT_NE(control->webView()->nativeWidget(), nullptr) << "a WebKitGTK view";
  EXPECT_EQ(control->webView()->customUserAgent(), "ShopApp/3.1");

  IsLoginDoneRequest doneRequest;
  doneRequest.Url = "https://shop.ztk.test/home";
  auto session = std::make_shared<CookieDTO>();
  session->Name = "session";
  doneRequest.Cookies = std::vector<std::shared_ptr<CookieDTO>>{session};
  auto [done, doneError] =
      await<bool, ErrorPtr>([&](auto d) { control->isLoginDone(std::move(doneRequest), nullptr, d); });
  EXPECT_TRUE(done);
  EXPECT_EQ(doneError, nullptr);

  ValidateLoginRequest loginRequest;
  loginRequest.Fields = StringMap{{"user", "anna"}, {"password", "harbour-1"}};
  auto [login, loginError] = await<std::shared_ptr<ValidateLoginResponse>, ErrorPtr>(
      [&](auto d) { control->validateLogin(std::move(loginRequest), nullptr, d); });
  ASSERT_EQ(loginError, nullptr) << loginError->localizedDescription();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->Status, 0);
  EXPECT_EQ(login->Username, "anna");
  ASSERT_TRUE(login->CachedState && login->CachedState->Cookies);
  ASSERT_EQ(login->CachedState->Cookies->size(), 1u);
  EXPECT_EQ(login->CachedState->Cookies->at(0)->Value, "abc");
  auto posted = backend.requests("POST", "/login");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, R"({"user":"anna","password":"harbour-1"})");
  EXPECT_EQ(posted[0].header("User-Agent"), "ShopApp/3.1");

  auto [profiles, profilesError] = await<std::shared_ptr<GetProfilesResponse>, ErrorPtr>(
      [&](auto d) { control->getProfiles(GetProfilesRequest{}, nullptr, d); });
  ASSERT_NE(profiles, nullptr);
  ASSERT_TRUE(profiles->Profiles);
  EXPECT_EQ(profiles->Profiles->size(), 2u);

  ValidateProfileRequest pinRequest;
  pinRequest.Credentials = std::make_shared<LSICredentials>();
  pinRequest.Credentials->ProfileID = "p2";
  pinRequest.Credentials->PIN = "0000";
  auto [pin, pinError] = await<std::shared_ptr<ValidateProfileResponse>, ErrorPtr>(
      [&](auto d) { control->validateProfile(std::move(pinRequest), nullptr, d); });
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Status, 7);
  EXPECT_EQ(pin->Message, "wrong PIN for p2");
}

TEST_F(LocalSettingsInARealView, RejectingAndThrowingScriptsEndTheirOperations) {
  auto control = makeControl(
      "window.local_settings = {"
      " getProfilesAsync: async function () { throw new TypeError('profiles service down'); },"
      " validateProfileAsync: function () { throw new Error('at once'); } };");
  auto [profiles, rejected] = await<std::shared_ptr<GetProfilesResponse>, ErrorPtr>(
      [&](auto d) { control->getProfiles(GetProfilesRequest{}, nullptr, d); });
  EXPECT_EQ(profiles, nullptr);
  EXPECT_TRUE(Errors::isInternalError(rejected, -1000003));
  ASSERT_NE(rejected, nullptr);
  EXPECT_EQ(rejected->localizedDescription(), "profiles service down");

  auto [pin, thrown] = await<std::shared_ptr<ValidateProfileResponse>, ErrorPtr>(
      [&](auto d) { control->validateProfile(ValidateProfileRequest{}, nullptr, d); });
  EXPECT_EQ(pin, nullptr);
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(thrown->domain(), platform::WebErrorDomain::JavaScript);

  auto [missing, missingError] = await<std::shared_ptr<ValidateLoginResponse>, ErrorPtr>(
      [&](auto d) { control->validateLogin(ValidateLoginRequest{}, nullptr, d); });
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(missingError, nullptr) << "the script has no validateLoginAsync";
}

}  // namespace
}  // namespace ztk::detail
