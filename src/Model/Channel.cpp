#include "Model/Channel.h"

#include "Common/NSStringAdditions.h"
#include "Model/ChannelCredentialsTypeEnum.h"
#include "Model/ChannelLoginInfo.h"
#include "Model/ChannelLoginWebViewModeEnum.h"
#include "Model/LocalSettingsFlagsEnum.h"
#include "Model/RecordFields.h"
#include "Model/TelemetryLogLevelEnum.h"

namespace ztk::detail {

std::shared_ptr<Channel> Channel::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto channel = std::make_shared<Channel>();
  channel->ID = record::text(d, "ID");
  const auto shortName = record::text(d, "ShortName");
  channel->Name = isNullOrEmpty(shortName) ? record::text(d, "Name") : shortName;
  channel->IsAvailable = record::boolean(d, "IsAvailable");
  channel->IsPersonalized = record::boolean(d, "IsPersonalized");
  channel->HasProfiles = record::boolean(d, "HasProfiles");
  channel->CredentialsType = record::enumerated<ChannelCredentialsTypeEnum>(d, "CredentialsType");
  channel->LoginMetadata = record::nested<ChannelLoginMetadata>(d, "LoginMetadata");
  channel->TelemetryLogLevel = record::enumerated<TelemetryLogLevelEnum>(d, "TelemetryLogLevel");
  channel->LocalSettingsFlags = record::enumerated<LocalSettingsFlagsEnum>(d, "LocalSettingsFlags");
  return channel;
}

void Channel::updateFromChannel(const Channel& channel) {
  updateFromContentItem(channel);
  IsAvailable = channel.IsAvailable;
  IsPersonalized = channel.IsPersonalized;
  CredentialsType = channel.CredentialsType;
  LoginMetadata = channel.LoginMetadata;
  HasProfiles = channel.HasProfiles;
  LocalSettingsFlags = channel.LocalSettingsFlags;
  TelemetryLogLevel = channel.TelemetryLogLevel;
  LoginInfo = channel.LoginInfo;
}

bool Channel::isWebViewLogin() const {
  return LoginMetadata &&
         LoginMetadata->WebViewMode != static_cast<std::int64_t>(ChannelLoginWebViewModeEnum::Value::None);
}

bool Channel::isLoginOptional() const {
  using Type = ChannelCredentialsTypeEnum::Value;
  if (CredentialsType == static_cast<std::int64_t>(Type::UsernamePasswordOptional) ||
      CredentialsType == static_cast<std::int64_t>(Type::UsernamePasswordServiceProviderOptional)) {
    return true;
  }
  return isWebViewLogin() &&
         LoginMetadata->WebViewMode == static_cast<std::int64_t>(ChannelLoginWebViewModeEnum::Value::Optional);
}

bool Channel::hasCredentials() const {
  if (!LoginInfo || !LoginInfo->IsValid) return false;
  if (LoginInfo->HasUnknownCredentials) return true;
  if (isWebViewLogin()) return !isNullOrEmpty(LoginInfo->Username);
  return !isNullOrEmpty(LoginInfo->Username) && !isNullOrEmpty(LoginInfo->Password);
}

}  // namespace ztk::detail
