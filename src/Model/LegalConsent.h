#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Common/NSDateAdditions.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// One legal document awaiting the user's answer, as the account back-end lists it, with
// lower-case and snake_case keys. "status" is written as its number.
class LegalConsent {
 public:
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  bool mandatory = false;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::int64_t status = 0;  // LegalConsentStatusEnum
  bool actionable = false;
  std::optional<Date> timestamp;
  std::optional<Date> expires;  // "expires_at"
  std::optional<Date> snoozed;  // "snoozed_at"

  static std::shared_ptr<LegalConsent> loadFromDictionary(const Json& dictionary);
  Json toDictionary() const;
  std::shared_ptr<LegalConsent> copy() const { return std::make_shared<LegalConsent>(*this); }

  // Mandatory and not granted.
  bool isRequired() const;
  // "canceled" without an answer, "accepted" or "declined".
  static std::string actionName(std::optional<bool> accepted);
};

}  // namespace ztk::detail
