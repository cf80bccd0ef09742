#include "Model/RecordFields.h"
#include "Model/TelemetryLogLevelEnum.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryMessage.h"

namespace ztk::detail {

namespace {

TelemetryEvent::Date now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::optional<std::string> textAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Json> mapAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return std::nullopt;
  return *it;
}

TelemetryEvent::Date timestampAt(const Json& object) { return record::date(object, "timestamp").value_or(now()); }

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<Json>& value) { return value ? *value : Json(nullptr); }
Json orNull(const std::optional<TelemetryEvent::Date>& value) { return record::write(value); }

}  // namespace

TelemetryEvent::TelemetryEvent(std::optional<std::string> name, std::optional<Json> attributes)
    : Name(std::move(name)), Attributes(std::move(attributes)), Timestamp(now()) {}

std::shared_ptr<TelemetryEvent> TelemetryEvent::loadFromDictionary(const Json& value) {
  if (!value.is_object()) return nullptr;
  auto event = std::make_shared<TelemetryEvent>();
  event->Name = textAt(value, "name");
  event->Attributes = mapAt(value, "attributes");
  event->Timestamp = timestampAt(value);
  return event;
}

Json TelemetryEvent::toDictionary() const {
  return {{"name", orNull(Name)}, {"attributes", orNull(Attributes)}, {"timestamp", orNull(Timestamp)}};
}

TelemetryMessage::TelemetryMessage(std::int64_t level, std::optional<std::string> message,
                                   std::optional<Json> attributes)
    : Level(level), Message(std::move(message)), Attributes(std::move(attributes)), Timestamp(now()) {}

std::shared_ptr<TelemetryMessage> TelemetryMessage::loadFromDictionary(const Json& value) {
  if (!value.is_object()) return nullptr;
  auto message = std::make_shared<TelemetryMessage>();
  auto level = value.find("level");
  message->Level =
      level == value.end() ? TelemetryLogLevelEnum::defaultValue() : TelemetryLogLevelEnum::fromObject(*level);
  message->Message = textAt(value, "message");
  message->Attributes = mapAt(value, "attributes");
  message->Timestamp = timestampAt(value);
  return message;
}

Json TelemetryMessage::toDictionary() const {
  return {{"level", TelemetryLogLevelEnum::toString(Level)},
          {"message", orNull(Message)},
          {"attributes", orNull(Attributes)},
          {"timestamp", orNull(Timestamp)}};
}

}  // namespace ztk::detail
