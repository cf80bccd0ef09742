#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Model/ChannelLoginMetadata.h"
#include "Model/ContentItem.h"

namespace ztk::detail {

class ChannelLoginInfo;

// One streaming service as a content base lists it. Of the item fields only ID and Name
// are read ("ShortName" when it is a non-empty text, else "Name"). LoginInfo and CDSUrl are
// attached at run time by the channel catalogue. Read only.
class Channel : public ContentItem {
 public:
  bool IsAvailable = false;
  bool IsPersonalized = false;
  bool HasProfiles = false;
  std::int64_t CredentialsType = 0;  // ChannelCredentialsTypeEnum
  std::shared_ptr<ChannelLoginMetadata> LoginMetadata;
  std::shared_ptr<ChannelLoginInfo> LoginInfo;
  std::optional<std::string> CDSUrl;
  std::int64_t TelemetryLogLevel = 0;   // TelemetryLogLevelEnum
  std::int64_t LocalSettingsFlags = 0;  // LocalSettingsFlagsEnum

  static std::shared_ptr<Channel> loadFromDictionary(const Json& dictionary);

  // Takes the item fields, then the channel's own fields except CDSUrl; LoginMetadata and
  // LoginInfo are shared, not copied.
  void updateFromChannel(const Channel& channel);

  // A login through the web view: login metadata whose mode is anything but 0 ("None").
  bool isWebViewLogin() const;
  bool isLoginOptional() const;
  // Whether the attached login info holds usable credentials for this kind of login.
  bool hasCredentials() const;
};

}  // namespace ztk::detail
