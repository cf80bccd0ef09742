#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Common/JSError.h"
#include "Platform/Bundle/HostBundle.h"
#include "ZandrelTetherKit/UrlErrors.h"

using ztk::ErrorPtr;
using ztk::Json;
using ztk::UserInfo;
using namespace ztk::detail;

namespace {

std::string text(const char* key) { return BundleResources::getLocalizedString(key).value(); }

std::set<std::string> keysOf(const ErrorPtr& error) {
  std::set<std::string> keys;
  for (const auto& [key, value] : error->userInfo()) keys.insert(key);
  return keys;
}

TEST(Errors, EveryFactoryGivesItsCodeDescriptionAndOnlyItsUserInfo) {
  struct Case {
    std::function<ErrorPtr()> make;
    std::int64_t code;
    std::string description;
    std::set<std::string> keys;
  };
  const std::string d = ztk::LocalizedDescriptionKey;
  const std::vector<Case> cases = {
      {[] { return Errors::createErrorUnknown(); }, -10000, text(BRUnknownErrorMessage), {d}},
      {[] { return Errors::createErrorSDKVersionNotSupported(); }, -10001, text(BRUpgradeRequiredErrorMessage), {d}},
      {[] { return Errors::createErrorSystemMaintenance(); }, -10002, text(BRScheduledMaintenanceErrorMessage), {d}},
      {[] { return Errors::createErrorNetworkRequestFailed(503); },
       -10003,
       text(BRNetworkErrorMessage),
       {d, "statusCode"}},
      {[] { return Errors::createErrorOperationCanceled(); }, -10004, text(BROperationCanceledErrorMessage), {d}},
      {[] { return Errors::createErrorOperationCanceled(std::any(std::vector<int>{1})); },
       -10004,
       text(BROperationCanceledErrorMessage),
       {d, "partialResult"}},
      {[] { return Errors::createErrorInvalidArgument(); },
       -10005,
       BundleResources::fillFormat(text(BRInvalidArgumentErrorMessageFormat), "<unknown>"),
       {d}},
      {[] { return Errors::createErrorInvalidArgument("serviceID"); },
       -10005,
       BundleResources::fillFormat(text(BRInvalidArgumentErrorMessageFormat), "serviceID"),
       {d, "paramName"}},
      {[] { return Errors::createErrorServiceFetchingFailed(); }, -20000, text(BRGetChannelListErrorMessage), {d}},
      {[] { return Errors::createErrorServiceLinkingFailed(); }, -20001, text(BRServiceLinkingFailedErrorMessage), {d}},
      {[] { return Errors::createErrorServiceLinkingFailed("Wrong password"); },
       -20001,
       text(BRServiceLinkingFailedErrorMessage),
       {d, "serviceMessage"}},
      {[] { return Errors::createErrorServiceUnsupported(); }, -20002, text(BRChannelNotSupportedErrorMessage), {d}},
      {[] { return Errors::createErrorServiceTemporarilyUnavailable(); },
       -20003,
       text(BRChannelNotAvailableErrorMessage),
       {d}},
      {[] { return Errors::createErrorServiceLoginFailed(); }, -20004, text("LoginFailedErrorMessage"), {d}},
      {[] { return Errors::createErrorServiceProfileNotFound(); }, -20005, text("ProfileNotFoundErrorMessage"), {d}},
      {[] { return Errors::createErrorServiceProfilePinMismatch(); },
       -20006,
       text("ProfilePinMismatchErrorMessage"),
       {d}},
      {[] { return Errors::createErrorServiceContentNotFound(); }, -20007, text("NoItemsFoundErrorMessage"), {d}},
      {[] { return Errors::createErrorInvalidViewContext(); }, -30000, text(BRInvalidViewContextErrorMessage), {d}},
      {[] { return Errors::createErrorUserConsentRequired(); }, -40000, text(BRUserConsentRequiredErrorMessage), {d}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto error = c.make();
    EXPECT_EQ(error->domain(), ztk::ErrorDomain);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->localizedDescription(), c.description);
    EXPECT_EQ(keysOf(error), c.keys);
    EXPECT_TRUE(ztk::Errors::isError(error));
    EXPECT_TRUE(Errors::isError(error, c.code));
    EXPECT_FALSE(Errors::isInternalError(error, c.code));
  }
  EXPECT_EQ(*Errors::createErrorNetworkRequestFailed(503)->userInfoValue<std::int64_t>("statusCode"), 503);
  EXPECT_EQ(*Errors::createErrorInvalidArgument("serviceID")->userInfoValue<std::string>("paramName"), "serviceID");
  EXPECT_NE(text(BRInvalidArgumentErrorMessageFormat).find("{}"), std::string::npos);
}

TEST(Errors, CreateErrorMergesTheGivenUserInfoOverTheComputedDescription) {
  const std::string d = ztk::LocalizedDescriptionKey;
  const std::string unknown = text(BRUnknownErrorMessage);
  struct Case {
    std::int64_t code;
    UserInfo given;
    std::any expectedDescription;  // a std::string, or Json(nullptr)
  };
  const std::vector<Case> cases = {
      {-20002, {{d, std::string("Given text")}}, std::string("Given text")},
      {-20002, {{d, "Custom text"}}, std::string("Custom text")},  // a string literal is text
      {-20002, {{d, std::string()}}, std::string()},
      {-20002, {{d, ""}}, std::string()},
      {-20002, {{d, static_cast<const char*>(nullptr)}}, text(BRChannelNotSupportedErrorMessage)},
      {-20002, {{d, Json(nullptr)}}, Json(nullptr)},
      {-20002, {{"other", 1}}, text(BRChannelNotSupportedErrorMessage)},
      {12345, {}, unknown},
      {0, {}, unknown},
      {-1000001, {}, unknown},
      {-10005,
       {{"paramName", std::string("key")}},
       BundleResources::fillFormat(text(BRInvalidArgumentErrorMessageFormat), "key")},
      {-10005,
       {{"paramName", "literal"}},
       BundleResources::fillFormat(text(BRInvalidArgumentErrorMessageFormat), "literal")},
  };
  for (const auto& c : cases) {
    const auto error = ztk::Errors::createError(c.code, c.given);
    EXPECT_EQ(error->code(), c.code);
    const auto& description = error->userInfo().at(d);
    if (const auto* expected = std::any_cast<std::string>(&c.expectedDescription)) {
      ASSERT_NE(std::any_cast<std::string>(&description), nullptr) << c.code;
      EXPECT_EQ(std::any_cast<std::string>(description), *expected) << c.code;
    } else {
      EXPECT_EQ(std::any_cast<Json>(description), Json(nullptr)) << c.code;
    }
    for (const auto& [key, value] : c.given) {
      // A null text pointer is no value: the entry is dropped (and a description computed).
      const bool nullText = value.type() == typeid(const char*) && !std::any_cast<const char*>(value);
      if (!nullText) {
        EXPECT_EQ(error->userInfo().count(key), 1u) << key;
      }
    }
  }
}

// Known fault: the fetching error's failure reason stayed on the error beneath it, where a
// host that reads the error it receives does not look.
TEST(Errors, AFailureReasonIsAddedToAnErrorAndRisesToTheFetchingError) {
  const std::string r = ztk::LocalizedFailureReasonKey, u = ztk::UnderlyingErrorKey;
  const auto urlError = ztk::Error::make(ztk::UrlErrorDomain, ztk::UrlErrorCannotFindHost,
                                         {{ztk::LocalizedDescriptionKey, "Could not resolve host"},
                                          {ztk::UrlErrorFailingUrlKey, "https://example.test/x"}});
  const auto explained = Errors::withFailureReason(urlError, "Call configure() first.");
  ASSERT_NE(explained, nullptr);
  EXPECT_EQ(explained->domain(), urlError->domain());
  EXPECT_EQ(explained->code(), urlError->code());
  EXPECT_EQ(explained->localizedDescription(), "Could not resolve host");
  EXPECT_EQ(explained->userInfoValue<std::string>(ztk::UrlErrorFailingUrlKey), "https://example.test/x");
  EXPECT_EQ(explained->userInfoValue<std::string>(r), "Call configure() first.");
  EXPECT_EQ(urlError->userInfoValue<std::string>(r), std::nullopt) << "the given error is left as it is";
  EXPECT_EQ(Errors::withFailureReason(explained, "Another.")->userInfoValue<std::string>(r), "Another.");
  EXPECT_EQ(Errors::withFailureReason(nullptr, "Why."), nullptr);

  struct Case {
    const char* what;
    ErrorPtr underlying;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"beneath an explained error", explained, "Call configure() first."},
      {"beneath an error without a reason", urlError, std::nullopt},
      {"beneath an empty reason", Errors::withFailureReason(urlError, ""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fetching = Errors::createErrorServiceFetchingFailed(c.underlying);
    EXPECT_EQ(fetching->domain(), ztk::ErrorDomain);
    EXPECT_EQ(fetching->code(), ztk::ErrorCodeServiceFetchingFailed);
    EXPECT_EQ(fetching->localizedDescription(), text(BRGetChannelListErrorMessage));
    EXPECT_EQ(fetching->userInfoValue<ErrorPtr>(u), c.underlying);
    EXPECT_EQ(fetching->userInfoValue<std::string>(r), c.reason);
    std::set<std::string> keys{ztk::LocalizedDescriptionKey, u};
    if (c.reason) keys.insert(r);
    EXPECT_EQ(keysOf(fetching), keys);
  }

  // For the log, the reason follows the description as a sentence of its own.
  EXPECT_EQ(describe(explained), "Could not resolve host. Call configure() first.");
  EXPECT_EQ(describe(Errors::createErrorServiceFetchingFailed(explained)),
            text(BRGetChannelListErrorMessage) + " Call configure() first.");
  EXPECT_EQ(describe(urlError), "Could not resolve host");
}

// Integers of any width are stored as one kind and found by a lookup of any integer type
// they fit in; texts given as literals are found as std::string.
TEST(Errors, UserInfoLookupsFindWhatCallersNaturallyStore) {
  struct Case {
    const char* name;
    std::any stored;
    std::optional<int> asInt;
    std::optional<std::int64_t> asInt64;
    std::optional<unsigned short> asUnsignedShort;
  };
  const Case cases[] = {
      {"int", 401, 401, 401, 401},
      {"int64", std::int64_t{503}, 503, 503, 503},
      {"short", short{-7}, -7, -7, std::nullopt},
      {"unsigned", 70000u, 70000, 70000, std::nullopt},
      {"long long beyond int", 1LL << 40, std::nullopt, 1LL << 40, std::nullopt},
      {"uint64 beyond int64", std::numeric_limits<std::uint64_t>::max(), std::nullopt, std::nullopt, std::nullopt},
      {"text", std::string("401"), std::nullopt, std::nullopt, std::nullopt},
      {"boolean", true, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = ztk::Errors::createError(-10003, {{"statusCode", c.stored}, {"note", "a literal"}});
    EXPECT_EQ(error->userInfoValue<int>("statusCode"), c.asInt);
    EXPECT_EQ(error->userInfoValue<std::int64_t>("statusCode"), c.asInt64);
    EXPECT_EQ(error->userInfoValue<unsigned short>("statusCode"), c.asUnsignedShort);
    EXPECT_EQ(error->userInfoValue<std::string>("note"), "a literal");
    EXPECT_FALSE(error->userInfoValue<int>("missing"));
  }
  EXPECT_EQ(Errors::createErrorNetworkRequestFailed(404)->userInfoValue<int>(ztk::ErrorUserInfoStatusCodeKey), 404);
}

TEST(Errors, IsErrorNeedsAnErrorOfTheRightDomainAndCode) {
  const auto foreign = ztk::Error::make("other.domain", -10000);
  EXPECT_FALSE(ztk::Errors::isError(nullptr));
  EXPECT_FALSE(ztk::Errors::isError(nullptr, -10000));
  EXPECT_FALSE(ztk::Errors::isError(foreign));
  EXPECT_FALSE(ztk::Errors::isError(foreign, -10000));
  EXPECT_FALSE(ztk::Errors::isError(Errors::createErrorUnknown(), -10001));
  EXPECT_FALSE(Errors::isInternalError(nullptr, -1000001));
  EXPECT_EQ(std::string(InternalErrorDomain), std::string(ztk::ErrorDomain) + ".internal");
}

TEST(Errors, InternalFactoriesUseTheInternalDomainAndTheHostsStrings) {
  const auto expired = Errors::createInternalErrorSessionExpired();
  EXPECT_EQ(expired->domain(), InternalErrorDomain);
  EXPECT_EQ(expired->code(), -1000001);
  EXPECT_EQ(expired->localizedDescription(), text(BRSessionExpiredErrorMessage));
  EXPECT_TRUE(Errors::isInternalError(expired, -1000001));
  EXPECT_FALSE(ztk::Errors::isError(expired));
  const auto profiles = Errors::createInternalErrorChannelProfilesException();
  EXPECT_EQ(profiles->code(), -1000002);
  EXPECT_EQ(profiles->localizedDescription(), text("ProfilesErrorMessage"));

  auto& host = ztk::platform::HostBundle::shared();
  host.setLocalizedStrings({{"Raw text", "Host's text"}});
  EXPECT_EQ(Errors::createInternalError(-1, "Raw text")->localizedDescription(), "Host's text");
  EXPECT_EQ(Errors::createInternalError(-1, "Other text")->localizedDescription(), "Other text");
  EXPECT_EQ(Errors::createInternalError(-1, std::nullopt)->localizedDescription(), "");
  const auto given = Errors::createInternalError(-1, "Raw text", {{ztk::LocalizedDescriptionKey, std::string("Mine")}});
  EXPECT_EQ(given->localizedDescription(), "Mine");
  host.setLocalizedStrings({});
}

TEST(Errors, ScriptRejectionsBecomeJSExceptionErrors) {
  const std::string generic = text(BRJSExceptionErrorMessage);
  struct Case {
    std::optional<Json> value;
    std::string description;
    bool hasJsError;
  };
  const Json scriptError = {{"_type", "error"}, {"name", "TypeError"}, {"message", "x is undefined"}};
  const std::vector<Case> cases = {
      {scriptError, "x is undefined", true},
      {Json{{"_type", "error"}, {"message", ""}}, generic, true},
      {Json{{"_type", "Error"}, {"message", "x is undefined"}}, generic, false},
      {Json{{"message", "x is undefined"}}, generic, false},
      {Json("Rejected by page"), "Rejected by page", false},
      {Json(42), generic, false},
      {Json::array({1, 2}), generic, false},
      {Json(nullptr), generic, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value->dump());
    const auto error = Errors::createInternalErrorJSException(c.value);
    EXPECT_TRUE(Errors::isInternalError(error, -1000003));
    EXPECT_EQ(error->localizedDescription(), c.description);
    EXPECT_EQ(*error->userInfoValue<Json>("data"), *c.value);
    const auto record = error->userInfoValue<std::shared_ptr<JSError>>("jsError");
    EXPECT_EQ(record && *record, c.hasJsError);
  }
  const auto withoutValue = Errors::createInternalErrorJSException(std::nullopt);
  EXPECT_EQ(withoutValue->localizedDescription(), generic);
  EXPECT_EQ(withoutValue->userInfo().count("data"), 0u);
}

TEST(JSError, ReadsAndWritesScriptErrorRecords) {
  const Json given = {{"_type", "error"},
                      {"name", "Error"},
                      {"message", 5},
                      {"stack", "at a\nat b"},
                      {"cause", {{"_type", "error"}, {"message", "inner"}, {"cause", "not a record"}}}};
  const auto record = JSError::loadFromDictionary(given);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->type(), "error");
  EXPECT_EQ(record->name(), "Error");
  EXPECT_EQ(record->message(), std::nullopt);
  EXPECT_EQ(record->stack(), "at a\nat b");
  ASSERT_TRUE(record->cause());
  EXPECT_EQ(record->cause()->message(), "inner");
  EXPECT_EQ(record->cause()->cause(), nullptr);
  EXPECT_EQ(
      record->toDictionary(),
      (Json{{"_type", "error"},
            {"name", "Error"},
            {"message", nullptr},
            {"stack", "at a\nat b"},
            {"cause",
             {{"_type", "error"}, {"name", nullptr}, {"message", "inner"}, {"stack", nullptr}, {"cause", nullptr}}}}));
  for (const Json& notRecord : {Json("error"), Json::array(), Json{{"_type", "ERROR"}}, Json{{"_type", 1}}}) {
    EXPECT_EQ(JSError::loadFromDictionary(notRecord), nullptr) << notRecord.dump();
  }
  JSError onlyName;
  onlyName.setType("something else");
  onlyName.setName("RangeError");
  EXPECT_EQ(
      onlyName.toDictionary(),
      (Json{{"_type", "error"}, {"name", "RangeError"}, {"message", nullptr}, {"stack", nullptr}, {"cause", nullptr}}));
}

TEST(JSError, CapsTheDepthOfACauseChain) {
  Json chain = {{"_type", "error"}, {"message", "bottom"}};
  for (int i = 0; i < 10000; ++i) chain = Json{{"_type", "error"}, {"cause", std::move(chain)}};
  const auto record = JSError::loadFromDictionary(chain);
  int depth = 0;
  for (auto at = record; at->cause(); at = at->cause()) ++depth;
  EXPECT_EQ(depth, JSError::maxCauseDepth);

  auto circular = std::make_shared<JSError>();
  circular->setCause(circular);
  Json written = circular->toDictionary();
  depth = 0;
  for (const Json* at = &written; !(*at)["cause"].is_null(); at = &(*at)["cause"]) ++depth;
  EXPECT_EQ(depth, JSError::maxCauseDepth);
  circular->setCause(nullptr);  // break the cycle so the record is freed
}

TEST(JSError, ConvertsExceptions) {
  EXPECT_EQ(JSError::createFromException(nullptr), nullptr);

  auto carried = std::make_shared<JSError>();
  carried->setMessage("from the page");
  const JSException carrier(carried);
  EXPECT_EQ(JSError::createFromException(&carrier), carried);
  EXPECT_EQ(carrier.reason(), "from the page");

  auto cause = std::make_shared<JSError>();
  const ztk::Exception sdk("Unsupported", "Unsupported version", {{"cause", cause}});
  const auto fromSdk = JSError::createFromException(&sdk);
  EXPECT_EQ(fromSdk->name(), "Error");
  EXPECT_EQ(fromSdk->message(), "Unsupported version");
  EXPECT_EQ(fromSdk->stack(), "");
  EXPECT_EQ(fromSdk->cause(), cause);

  const std::out_of_range standard("index 4");
  const auto fromStandard = JSError::createFromException(&standard);
  EXPECT_EQ(fromStandard->message(), "index 4");
  EXPECT_EQ(fromStandard->cause(), nullptr);
}

}  // namespace
