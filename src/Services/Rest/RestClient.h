#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/NSDateAdditions.h"
#include "Model/Channel.h"
#include "Model/ChannelCredentialsWebViewConfig.h"
#include "Model/ChannelCredentialsWebViewData.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelProfile.h"
#include "Model/ContentBrowseWithCredentialsResponse.h"
#include "Model/ContentItem.h"
#include "Model/Credentials.h"
#include "Model/CredentialsValidation.h"
#include "Model/GlobalConfig.h"
#include "Model/LegalConsent.h"
#include "Model/ProviderTelemetryEvent.h"
#include "Model/SearchResults.h"
#include "Services/Rest/RestService.h"
#include "Services/Rest/RestSettingsService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// The typed client of the content and account back-ends: one method per endpoint. Each
// builds its URL from a base and its arguments, sends through the REST transport and reads
// the JSON answer into records (image endpoints hand on the bytes).
//
// Bases: the global base (gblRestUrl), the account base (wsaRestUrl) and a channel base (a
// channel's CDSUrl, ending in "/api/v10/"); the path follows the base directly. Every
// identifier and search term is percent-encoded as one path segment, so a value that came
// from a page or an answer can never point an authenticated request at another path.
//
// Answers: a record answer is the record read from a JSON object, else none; a list answer
// needs a JSON array (elements that are no record are skipped, order kept), else none, not
// an empty list; a "data" answer needs an object whose "data" member has that shape. The
// transport's error is handed on beside the result (no record comes with an error).
// Completions run on the main queue, except where a method says otherwise. Request bodies
// are never logged: some carry the user's credentials.
class RestClient {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using Bytes = RestService::Bytes;
  template <class T>
  using List = std::optional<std::vector<std::shared_ptr<T>>>;
  template <class T>
  using RecordCompletion = std::function<void(std::shared_ptr<T> record, ErrorPtr error)>;
  template <class T>
  using ListCompletion = std::function<void(List<T> list, ErrorPtr error)>;
  using DataCompletion = std::function<void(std::optional<Bytes> data, ErrorPtr error)>;
  using ErrorCompletion = std::function<void(ErrorPtr error)>;

  // Created once on first use (with the telemetry front), never destroyed.
  static RestClient& shared();

  RestClient(RestSettingsService& settings, RestService& restService, TelemetryService& telemetry);
  RestClient(const RestClient&) = delete;
  RestClient& operator=(const RestClient&) = delete;

  // Content back-end, global base.
  void globalGetConfig(TicketPtr ticket, RecordCompletion<GlobalConfig> completion);
  void contentGetPersonalizedCategories(TicketPtr ticket, ListCompletion<ContentItem> completion);

  // Content back-end, channel base.
  void contentGetChannels(const std::string& cdsUrl, TicketPtr ticket, ListCompletion<Channel> completion);
  void contentGetChildren(const std::string& cdsUrl, const std::string& contentID, TicketPtr ticket,
                          ListCompletion<ContentItem> completion);
  void contentSearch(const std::string& cdsUrl, const std::string& channelID, const std::string& terms,
                     TicketPtr ticket, RecordCompletion<SearchResults> completion);
  void contentGetDetails(const std::string& cdsUrl, const std::string& contentID, TicketPtr ticket,
                         RecordCompletion<ContentItem> completion);
  // Posts the login info's credentials, encrypted; to ".../personal" without a profile.
  void contentGetPersonalWithCredentials(const std::string& cdsUrl, const std::string& channelID,
                                         const std::optional<std::string>& profileID,
                                         const std::shared_ptr<const ChannelLoginInfo>& info, TicketPtr ticket,
                                         RecordCompletion<ContentBrowseWithCredentialsResponse> completion);
  void contentImageGetSmallUnbakedMastheadImage(const std::string& cdsUrl, const std::string& channelID,
                                                TicketPtr ticket, DataCompletion completion);
  void contentImageGetMediumUnbakedMastheadImage(const std::string& cdsUrl, const std::string& channelID,
                                                 TicketPtr ticket, DataCompletion completion);
  // Without an image identifier no request is made: the completion runs at once, on the
  // calling thread, with neither bytes nor error.
  void imageGetSmallImage(const std::string& cdsUrl, const std::optional<std::string>& imageID, std::int64_t sizingMode,
                          TicketPtr ticket, DataCompletion completion);

  // Channel login settings; each runs under a span of its own below `parentSpan`.
  void settingsGetChannelCredentialsWebViewConfig(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl,
                                                  const std::string& channelID, TicketPtr ticket,
                                                  RecordCompletion<ChannelCredentialsWebViewConfig> completion);
  void settingsValidateWebViewLogin(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl,
                                    const std::string& channelID,
                                    const std::shared_ptr<const ChannelCredentialsWebViewData>& ccWebViewData,
                                    TicketPtr ticket, RecordCompletion<CredentialsValidation> completion);
  void settingsGetProfiles(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl, const std::string& channelID,
                           const std::shared_ptr<const Credentials>& credentials, TicketPtr ticket,
                           ListCompletion<ChannelProfile> completion);
  void settingsValidateProfile(const TelemetrySpanPtr& parentSpan, const std::string& cdsUrl,
                               const std::string& channelID, const std::shared_ptr<const Credentials>& credentials,
                               TicketPtr ticket, RecordCompletion<CredentialsValidation> completion);

  // Account back-end.
  void apiGetLinkedServices(const std::optional<Date>& updated, TicketPtr ticket,
                            ListCompletion<ChannelLoginInfo> completion);
  void apiUpdateLinkedServices(const std::vector<std::shared_ptr<ChannelLoginInfo>>& loginInfos,
                               const std::optional<Date>& updated, TicketPtr ticket,
                               ListCompletion<ChannelLoginInfo> completion);
  void apiPostProviderTelemetryEvent(const std::shared_ptr<const ProviderTelemetryEvent>& event, TicketPtr ticket,
                                     ErrorCompletion completion);
  void apiGetLegalConsents(TicketPtr ticket, ListCompletion<LegalConsent> completion);
  // "grant" for true, "revoke" for false, "snooze" for none; no body.
  void apiUpdateLegalConsent(const std::string& consentID, std::optional<bool> accepted, TicketPtr ticket,
                             RecordCompletion<LegalConsent> completion);

  // URL builders (no request).
  static std::string contentImageGetSmallImageUrl(const std::string& cdsUrl, const std::string& contentID);
  static std::string contentImageGetLargeImageUrl(const std::string& cdsUrl, const std::string& contentID);
  static std::string contentImageGetUberLogoImageUrl(const std::string& cdsUrl, const std::string& channelID);
  // None without an image identifier.
  static std::optional<std::string> imageGetSmallImageUrl(const std::string& cdsUrl,
                                                          const std::optional<std::string>& imageID,
                                                          std::int64_t sizingMode);
  // "" for none; else "?filter%5Bupdated_gt%5D=" and the date's wire text.
  static std::string buildLinkedServiceQuery(const std::optional<Date>& updated);

 private:
  // Sends `dictionary` encrypted as "application/octet-stream". A body that cannot be made
  // (a text that is not UTF-8, a failing random source) is not sent: the completion gets
  // invalid-argument (-10005) for `paramName`.
  void postEncrypted(const std::string& url, const std::optional<Json>& dictionary, const char* paramName,
                     TicketPtr ticket, RestService::JsonCompletion completion);
  TelemetrySpanPtr openSettingsSpan(const char* name, const TelemetrySpanPtr& parentSpan, const std::string& channelID);

  RestSettingsService& settings_;
  RestService& restService_;
  TelemetryService& telemetry_;
};

}  // namespace ztk::detail
