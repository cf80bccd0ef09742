#include "Model/ProviderTelemetryEvent.h"

#include "Common/JSONSafe.h"
#include "Model/ProviderTelemetryActionEnum.h"
#include "Model/RecordFields.h"

namespace ztk::detail {

std::shared_ptr<ProviderTelemetryEvent> ProviderTelemetryEvent::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto event = std::make_shared<ProviderTelemetryEvent>();
  event->StreamingServiceID = record::text(d, "streaming_service_id");
  event->Action = record::enumerated<ProviderTelemetryActionEnum>(d, "action");
  event->Status = record::int32(d, "status");
  event->Timestamp = record::date(d, "timestamp").value_or(NoDate);
  if (const Json* attributes = record::find(d, "attributes"); attributes && attributes->is_object()) {
    event->Attributes.emplace();
    for (const auto& [key, value] : attributes->items()) (*event->Attributes)[key] = Json(value);
  }
  return event;
}

Json ProviderTelemetryEvent::toDictionary() const {
  return Json{{"streaming_service_id", record::write(StreamingServiceID)},
              {"action", Action},
              {"status", Status},
              {"timestamp", toJsonString(Timestamp.value_or(NoDate))},
              {"attributes", JSONSafeDictionary(Attributes)}};
}

}  // namespace ztk::detail
