// Every record the SDK reads from JSON text (back-end answers, page-script messages, stored
// states, telemetry and keychain records), all from the same input: reading refuses or gives
// a record, and what a record writes is JSON the serializer can write.
#include <memory>
#include <optional>
#include <string>

#include "Common/DateTime.h"
#include "Common/JSError.h"
#include "Common/JsonConvert.h"
#include "Common/NSArrayJSONExtensions.h"
#include "Common/NSDateAdditions.h"
#include "Common/NSDictionaryJSONExtensions.h"
#include "FuzzInput.h"
#include "Model/CachedState.h"
#include "Model/Channel.h"
#include "Model/ChannelCredentialsWebViewConfig.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelLoginMetadata.h"
#include "Model/ChannelProfile.h"
#include "Model/ContentBrowseWithCredentialsResponse.h"
#include "Model/ContentItem.h"
#include "Model/CookieDTO.h"
#include "Model/Credentials.h"
#include "Model/CredentialsValidation.h"
#include "Model/FetchRequest.h"
#include "Model/GetProfilesResponse.h"
#include "Model/GlobalConfig.h"
#include "Model/LSIChannelProfile.h"
#include "Model/LegalConsent.h"
#include "Model/ProviderCredentialsCachedState.h"
#include "Model/ProviderTelemetryEvent.h"
#include "Model/SearchResults.h"
#include "Model/ValidateLoginResponse.h"
#include "Model/ValidateProfileResponse.h"
#include "Model/WebViewFormFieldData.h"
#include "Model/WebViewInputElementsData.h"
#include "Services/Settings/AuthAccount.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryMessage.h"

namespace {

using namespace ztk;
using namespace ztk::detail;

template <class Record>
void written(const std::shared_ptr<Record>& record) {
  if constexpr (requires { record->toDictionary(); }) {
    if (record) (void)JsonConvert::serializeToString(record->toDictionary());
  }
}

template <class Record>
void read(const Json& value) {
  written(Record::loadFromDictionary(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text(data, size);
  (void)fromJsonString(std::optional<std::string>(text));
  const std::int64_t micros = DateTime::fromJsonString(text);
  fuzz::require(DateTime::fromJsonString(DateTime::toJsonString(micros)) == micros);

  auto value = JsonConvert::deserializeFromData(std::span(data, size));
  if (!value) return 0;
  fuzz::require(JsonConvert::serializeToString(*value).has_value());

  read<CachedState>(*value);
  read<Channel>(*value);
  read<ChannelCredentialsWebViewConfig>(*value);
  read<ChannelLoginInfo>(*value);
  read<ChannelLoginMetadata>(*value);
  read<ChannelProfile>(*value);
  read<ContentBrowseWithCredentialsResponse>(*value);
  read<ContentItem>(*value);
  read<CookieDTO>(*value);
  read<Credentials>(*value);
  read<CredentialsValidation>(*value);
  read<FetchRequest>(*value);
  read<GetProfilesResponse>(*value);
  read<GlobalConfig>(*value);
  read<LSIChannelProfile>(*value);
  read<LegalConsent>(*value);
  read<ProviderCredentialsCachedState>(*value);
  read<ProviderTelemetryEvent>(*value);
  read<SearchResults>(*value);
  read<ValidateLoginResponse>(*value);
  read<ValidateProfileResponse>(*value);
  read<WebViewFormFieldData>(*value);
  read<WebViewInputElementsData>(*value);
  read<JSError>(*value);
  read<AuthAccount>(*value);
  read<TelemetryEvent>(*value);
  read<TelemetryMessage>(*value);
  written(CookieDTO::loadFromDictionarySnakeCase(*value));

  if (auto stored = ProviderCredentialsCachedState::loadFromDictionary(*value)) {
    if (auto state = stored->toCachedState()) written(state->toProviderCredentialsCachedState());
  }
  if (auto cookies = fromJSONObjectForCookieDTO(*value)) {
    (void)JsonConvert::serializeToString(toJSONObjectForCookieDTO(*cookies));
    (void)toCookiesArray(toCookieContainerEx(*cookies));
    (void)fromCookieDTOForNSHTTPCookie(*cookies);
  }
  (void)fromJSONObjectForNSStringToNSString(*value);
  return 0;
}
