#include "Services/Rest/RestClient.h"

#include <exception>

#include "Common/Errors.h"
#include "Common/JsonConvert.h"
#include "Common/NSURLAdditions.h"
#include "Model/RecordFields.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Services/Crypto/AccessInfoEncryptor.h"

namespace ztk::detail {

namespace {

std::string segment(const std::string& text) { return escapePathSegment(text); }

template <class T>
std::shared_ptr<T> readRecord(const std::optional<Json>& json) {
  return json ? T::loadFromDictionary(*json) : nullptr;
}

template <class T>
RestClient::List<T> readList(const Json* json) {
  return record::list<T>(json);
}

template <class T>
RestClient::List<T> readList(const std::optional<Json>& json) {
  return readList<T>(json ? &*json : nullptr);
}

const Json* dataMember(const std::optional<Json>& json) {
  if (!json || !json->is_object()) return nullptr;
  auto it = json->find("data");
  return it == json->end() ? nullptr : &*it;
}

template <class T>
RestService::JsonCompletion intoRecord(RestClient::RecordCompletion<T> completion) {
  return [completion = std::move(completion)](std::optional<Json> json, ErrorPtr error) {
    if (completion) completion(readRecord<T>(json), std::move(error));
  };
}

template <class T>
RestService::JsonCompletion intoList(RestClient::ListCompletion<T> completion) {
  return [completion = std::move(completion)](std::optional<Json> json, ErrorPtr error) {
    if (completion) completion(readList<T>(json), std::move(error));
  };
}

template <class T>
RestService::JsonCompletion intoDataList(RestClient::ListCompletion<T> completion) {
  return [completion = std::move(completion)](std::optional<Json> json, ErrorPtr error) {
    if (completion) completion(readList<T>(dataMember(json)), std::move(error));
  };
}

// Ends a settings span: an error status with the transport's error attached, else the
// status the answer earns.
void endSpan(const TelemetrySpanPtr& span, const ErrorPtr& error, bool succeeded) {
  if (error) {
    span->setStatus(kStatusError);
    span->setError(*error);
  } else {
    span->setStatus(succeeded ? kStatusOk : kStatusError);
  }
  span->end();
}

Json toDictionaryOrNull(const std::shared_ptr<const Credentials>& credentials) {
  return credentials ? credentials->toDictionary() : Json(nullptr);
}

}  // namespace

RestClient& RestClient::shared() {
  static auto* instance =
      new RestClient(RestSettingsService::shared(), RestService::shared(), TelemetryService::shared());
  return *instance;
}

RestClient::RestClient(RestSettingsService& settings, RestService& restService, TelemetryService& telemetry)
    : settings_(settings), restService_(restService), telemetry_(telemetry) {}

// Global base.

void RestClient::globalGetConfig(TicketPtr ticket, RecordCompletion<GlobalConfig> completion) {
  restService_.getRecvJson(settings_.gblRestUrl() + "global/config", std::move(ticket),
                           intoRecord<GlobalConfig>(std::move(completion)));
}

void RestClient::contentGetPersonalizedCategories(TicketPtr ticket, ListCompletion<ContentItem> completion) {
  restService_.getRecvJson(settings_.gblRestUrl() + "content/personal/category", std::move(ticket),
                           intoList<ContentItem>(std::move(completion)));
}

// Channel base.

void RestClient::contentGetChannels(const std::string& cdsUrl, TicketPtr ticket, ListCompletion<Channel> completion) {
  restService_.getRecvJson(cdsUrl + "content", std::move(ticket), intoList<Channel>(std::move(completion)));
}

void RestClient::contentGetChildren(const std::string& cdsUrl, const std::string& contentID, TicketPtr ticket,
                                    ListCompletion<ContentItem> completion) {
  restService_.getRecvJson(cdsUrl + "content/" + segment(contentID), std::move(ticket),
                           intoList<ContentItem>(std::move(completion)));
}

void RestClient::contentSearch(const std::string& cdsUrl, const std::string& channelID, const std::string& terms,
                               TicketPtr ticket, RecordCompletion<SearchResults> completion) {
  restService_.getRecvJson(cdsUrl + "content/" + segment(channelID) + "/search/" + segment(terms), std::move(ticket),
                           intoRecord<SearchResults>(std::move(completion)));
}

void RestClient::contentGetDetails(const std::string& cdsUrl, const std::string& contentID, TicketPtr ticket,
                                   RecordCompletion<ContentItem> completion) {
  restService_.getRecvJson(cdsUrl + "content/" + segment(contentID) + "/details", std::move(ticket),
                           intoRecord<ContentItem>(std::move(completion)));
}

void RestClient::contentGetPersonalWithCredentials(const std::string& cdsUrl, const std::string& channelID,
                                                   const std::optional<std::string>& profileID,
                                                   const std::shared_ptr<const ChannelLoginInfo>& info,
                                                   TicketPtr ticket,
                                                   RecordCompletion<ContentBrowseWithCredentialsResponse> completion) {
  std::string url = cdsUrl + "content/" + segment(channelID) + "/personal";
  if (profileID && !profileID->empty()) url += "/" + segment(*profileID);
  postEncrypted(url, toDictionaryOrNull(ChannelLoginInfo::toCredentials(info)), "info", std::move(ticket),
                intoRecord<ContentBrowseWithCredentialsResponse>(std::move(completion)));
}

void RestClient::contentImageGetSmallUnbakedMastheadImage(const std::string& cdsUrl, const std::string& channelID,
                                                          TicketPtr ticket, DataCompletion completion) {
  restService_.getRecvData(cdsUrl + "content/" + segment(channelID) + "/image/masthead?size=small&type=unbaked",
                           std::move(ticket), std::move(completion));
}

void RestClient::contentImageGetMediumUnbakedMastheadImage(const std::string& cdsUrl, const std::string& channelID,
                                                           TicketPtr ticket, DataCompletion completion) {
  restService_.getRecvData(cdsUrl + "content/" + segment(channelID) + "/image/masthead?size=medium&type=unbaked",
                           std::move(ticket), std::move(completion));
}

void RestClient::imageGetSmallImage(const std::string& cdsUrl, const std::optional<std::string>& imageID,
                                    std::int64_t sizingMode, TicketPtr ticket, DataCompletion completion) {
  auto url = imageGetSmallImageUrl(cdsUrl, imageID, sizingMode);
  if (!url || url->empty()) {
    if (completion) completion(std::nullopt, nullptr);
    return;
  }
  restService_.getRecvData(*url, std::move(ticket), std::move(completion));
}

// Channel login settings.

TelemetrySpanPtr RestClient::openSettingsSpan(const char* name, const TelemetrySpanPtr& parentSpan,
                                              const std::string& channelID) {
  return telemetry_.createSpan(name, Json{{"service.id", channelID}}, parentSpan);
}

void RestClient::settingsGetChannelCredentialsWebViewConfig(
    const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl, const std::string& channelID, TicketPtr ticket,
    RecordCompletion<ChannelCredentialsWebViewConfig> completion) {
  auto span = openSettingsSpan("rest_client.settings.webview.get_config", parentSpan, channelID);
  restService_.getRecvJson(cdsUrl + "settings/" + segment(channelID) + "/credentials/webview/config", std::move(ticket),
                           [span, completion](std::optional<Json> json, ErrorPtr error) {
                             auto config = readRecord<ChannelCredentialsWebViewConfig>(json);
                             endSpan(span, error, config != nullptr);
                             if (completion) completion(std::move(config), std::move(error));
                           });
}

void RestClient::settingsValidateWebViewLogin(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl,
                                              const std::string& channelID,
                                              const std::shared_ptr<const ChannelCredentialsWebViewData>& ccWebViewData,
                                              TicketPtr ticket, RecordCompletion<CredentialsValidation> completion) {
  auto span = openSettingsSpan("rest_client.settings.webview.validate_login", parentSpan, channelID);
  postEncrypted(cdsUrl + "settings/" + segment(channelID) + "/credentials/webview/validate",
                ccWebViewData ? ccWebViewData->toDictionary() : Json(nullptr), "ccWebViewData", std::move(ticket),
                [span, completion](std::optional<Json> json, ErrorPtr error) {
                  auto validation = readRecord<CredentialsValidation>(json);
                  endSpan(span, error, validation && validation->Success);
                  if (completion) completion(std::move(validation), std::move(error));
                });
}

void RestClient::settingsGetProfiles(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl,
                                     const std::string& channelID,
                                     const std::shared_ptr<const Credentials>& credentials, TicketPtr ticket,
                                     ListCompletion<ChannelProfile> completion) {
  auto span = openSettingsSpan("rest_client.settings.get_profiles", parentSpan, channelID);
  postEncrypted(cdsUrl + "settings/" + segment(channelID) + "/credentials/profiles", toDictionaryOrNull(credentials),
                "credentials", std::move(ticket), [span, completion](std::optional<Json> json, ErrorPtr error) {
                  auto profiles = readList<ChannelProfile>(json);
                  if (profiles)
                    span->addAttribute("service.profile.count", static_cast<std::int64_t>(profiles->size()));
                  endSpan(span, error, profiles.has_value());
                  if (completion) completion(std::move(profiles), std::move(error));
                });
}

void RestClient::settingsValidateProfile(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl,
                                         const std::string& channelID,
                                         const std::shared_ptr<const Credentials>& credentials, TicketPtr ticket,
                                         RecordCompletion<CredentialsValidation> completion) {
  auto span = openSettingsSpan("rest_client.settings.validate_profile", parentSpan, channelID);
  postEncrypted(cdsUrl + "settings/" + segment(channelID) + "/credentials/profiles/validate",
                toDictionaryOrNull(credentials), "credentials", std::move(ticket),
                [span, completion](std::optional<Json> json, ErrorPtr error) {
                  auto validation = readRecord<CredentialsValidation>(json);
                  endSpan(span, error, validation && validation->Success);
                  if (completion) completion(std::move(validation), std::move(error));
                });
}

// Account base.

void RestClient::apiGetLinkedServices(const std::optional<Date>& updated, TicketPtr ticket,
                                      ListCompletion<ChannelLoginInfo> completion) {
  restService_.getRecvJson(settings_.wsaRestUrl() + "services/linked" + buildLinkedServiceQuery(updated),
                           std::move(ticket), intoDataList<ChannelLoginInfo>(std::move(completion)));
}

void RestClient::apiUpdateLinkedServices(const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos,
                                         const std::optional<Date>& updated, TicketPtr ticket,
                                         ListCompletion<ChannelLoginInfo> completion) {
  // The account back-end takes the login infos with their credentials as plain JSON (over
  // TLS, to a controlled host only); the body is never logged.
  Json data = Json::array();
  for (const auto& info : loginInfos) data.push_back(info ? info->toDictionary() : Json(nullptr));
  restService_.patchJsonRecvJson(settings_.wsaRestUrl() + "services/linked" + buildLinkedServiceQuery(updated),
                                 Json{{"data", std::move(data)}}, std::move(ticket),
                                 intoDataList<ChannelLoginInfo>(std::move(completion)));
}

void RestClient::apiPostProviderTelemetryEvent(const std::shared_ptr<const ProviderTelemetryEvent>& event,
                                               TicketPtr ticket, ErrorCompletion completion) {
  restService_.postJsonRecvJson(settings_.wsaRestUrl() + "services/telemetry",
                                Json{{"data", event ? event->toDictionary() : Json(nullptr)}}, std::move(ticket),
                                [completion](std::optional<Json>, ErrorPtr error) {
                                  if (completion) completion(std::move(error));
                                });
}

void RestClient::apiGetLegalConsents(TicketPtr ticket, ListCompletion<LegalConsent> completion) {
  restService_.getRecvJson(settings_.wsaRestUrl() + "legal/consents?filter[actionable]=true", std::move(ticket),
                           intoDataList<LegalConsent>(std::move(completion)));
}

void RestClient::apiUpdateLegalConsent(const std::string& consentID, std::optional<bool> accepted, TicketPtr ticket,
                                       RecordCompletion<LegalConsent> completion) {
  const char* action = !accepted ? "snooze" : *accepted ? "grant" : "revoke";
  restService_.postDataRecvJson(
      settings_.wsaRestUrl() + "legal/consents/" + segment(consentID) + "/" + action, std::nullopt, std::nullopt,
      std::move(ticket), [completion](std::optional<Json> json, ErrorPtr error) {
        const Json* data = dataMember(json);
        if (completion) {
          completion(data ? LegalConsent::loadFromDictionary(*data) : nullptr, std::move(error));
        }
      });
}

// URL builders.

std::string RestClient::contentImageGetSmallImageUrl(const std::string& cdsUrl, const std::string& contentID) {
  return cdsUrl + "content/" + segment(contentID) + "/image?size=small";
}

std::string RestClient::contentImageGetLargeImageUrl(const std::string& cdsUrl, const std::string& contentID) {
  return cdsUrl + "content/" + segment(contentID) + "/image?size=large";
}

std::string RestClient::contentImageGetUberLogoImageUrl(const std::string& cdsUrl, const std::string& channelID) {
  return cdsUrl + "content/" + segment(channelID) + "/image/overlay";
}

std::optional<std::string> RestClient::imageGetSmallImageUrl(const std::string& cdsUrl,
                                                             const std::optional<std::string>& imageID,
                                                             std::int64_t sizingMode) {
  if (!imageID || imageID->empty()) return std::nullopt;
  return cdsUrl + "image/" + segment(*imageID) + "?size=small&sizingmode=" + std::to_string(sizingMode);
}

std::string RestClient::buildLinkedServiceQuery(const std::optional<Date>& updated) {
  if (!updated) return {};
  // Both texts are ASCII, so escaping cannot fail.
  return "?" + escapeDataString("filter[updated_gt]").value_or("") + "=" +
         escapeDataString(toJsonString(*updated)).value_or("");
}

// Bodies.

void RestClient::postEncrypted(const std::string& url, const std::optional<Json>& dictionary, const char* paramName,
                               TicketPtr ticket, RestService::JsonCompletion completion) {
  std::optional<Bytes> body;
  try {
    if (auto text = JsonConvert::serializeToString(dictionary)) body = AccessInfoEncryptor::encryptWithString(*text);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("postEncrypted - {}", e.what());
  }
  if (!body) {
    platform::MainQueue::shared().post([completion, param = std::string(paramName)] {
      if (completion) completion(std::nullopt, Errors::createErrorInvalidArgument(param));
    });
    return;
  }
  restService_.postDataRecvJson(url, std::string("application/octet-stream"), *body, std::move(ticket),
                                std::move(completion));
}

}  // namespace ztk::detail
