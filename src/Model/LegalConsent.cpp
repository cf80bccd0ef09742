#include "Model/LegalConsent.h"

#include "Model/LegalConsentStatusEnum.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<LegalConsent> LegalConsent::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto consent = std::make_shared<LegalConsent>();
  consent->id = record::text(d, "id");
  consent->name = record::text(d, "name");
  consent->version = record::text(d, "version");
  consent->mandatory = record::boolean(d, "mandatory");
  consent->title = record::text(d, "title");
  consent->url = record::text(d, "url");
  consent->status = record::enumerated<LegalConsentStatusEnum>(d, "status");
  consent->actionable = record::boolean(d, "actionable");
  consent->timestamp = record::date(d, "timestamp");
  consent->expires = record::date(d, "expires_at");
  consent->snoozed = record::date(d, "snoozed_at");
  return consent;
}

Json LegalConsent::toDictionary() const {
  return Json{{"id", record::write(id)},
              {"name", record::write(name)},
              {"version", record::write(version)},
              {"mandatory", mandatory},
              {"title", record::write(title)},
              {"url", record::write(url)},
              {"status", status},
              {"actionable", actionable},
              {"timestamp", record::write(timestamp)},
              {"expires_at", record::write(expires)},
              {"snoozed_at", record::write(snoozed)}};
}

bool LegalConsent::isRequired() const {
  return mandatory && status != static_cast<std::int64_t>(LegalConsentStatusEnum::Value::Granted);
}

std::string LegalConsent::actionName(std::optional<bool> accepted) {
  if (!accepted) return "canceled";
  return *accepted ? "accepted" : "declined";
}

}  // namespace ztk::detail
