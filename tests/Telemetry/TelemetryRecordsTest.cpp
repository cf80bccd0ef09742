#include <gtest/gtest.h>

#include "Common/NSDateAdditions.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryMessage.h"

using namespace ztk::detail;
using ztk::Json;

TEST(TelemetryRecordsTest, EventFromDictionary) {
  EXPECT_FALSE(TelemetryEvent::loadFromDictionary(Json::array()));
  EXPECT_FALSE(TelemetryEvent::loadFromDictionary(Json("x")));
  auto before = std::chrono::system_clock::now();
  struct Case {
    Json input;
    std::optional<std::string> name;
    bool attributes;
    std::optional<std::string> timestamp;  // none: the time of reading
  } cases[] = {
      {{{"name", "a"}, {"attributes", {{"k", 1}}}, {"timestamp", "2024-05-01T10:20:30.123456Z"}},
       "a",
       true,
       "2024-05-01T10:20:30.123456Z"},
      {{{"name", 5}, {"attributes", Json::array()}}, std::nullopt, false, std::nullopt},
      {{{"timestamp", ""}}, std::nullopt, false, std::nullopt},
      {{{"timestamp", 12}}, std::nullopt, false, std::nullopt},
      {{{"timestamp", "garbage"}}, std::nullopt, false, "0001-01-01T00:00:00.000000Z"},
      {{{"timestamp", "2024-05-01T10:20:30"}}, std::nullopt, false, "2024-05-01T10:20:30.000000Z"},
  };
  for (const auto& c : cases) {
    auto event = TelemetryEvent::loadFromDictionary(c.input);
    ASSERT_TRUE(event && event->Timestamp) << c.input;
    EXPECT_EQ(event->Name, c.name) << c.input;
    EXPECT_EQ(event->Attributes.has_value(), c.attributes) << c.input;
    if (c.timestamp) {
      EXPECT_EQ(toJsonString(*event->Timestamp), *c.timestamp) << c.input;
    } else {
      EXPECT_GE(*event->Timestamp, before) << c.input;
    }
  }
}

TEST(TelemetryRecordsTest, MessageLevelsFromDictionary) {
  struct Case {
    Json level;
    std::int64_t value;
  } cases[] = {{"Critical", 5}, {"Information", 2}, {"Loud", 6}, {nullptr, 6}, {3, 3}, {Json::object(), 6}};
  for (const auto& c : cases) {
    auto message = TelemetryMessage::loadFromDictionary({{"level", c.level}, {"message", "m"}});
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Level, c.value) << c.level;
    EXPECT_EQ(message->Message, "m");
  }
  auto noLevel = TelemetryMessage::loadFromDictionary({{"message", 1}});
  ASSERT_TRUE(noLevel);
  EXPECT_EQ(noLevel->Level, 6);
  EXPECT_FALSE(noLevel->Message);
}

TEST(TelemetryRecordsTest, ToDictionaryWritesEveryKey) {
  TelemetryEvent event;
  EXPECT_EQ(event.toDictionary(), (Json{{"name", nullptr}, {"attributes", nullptr}, {"timestamp", nullptr}}));
  TelemetryMessage message(4, "boom", Json{{"k", "v"}});
  message.Timestamp = *fromJsonString("2024-05-01T10:20:30.5Z");
  Json written = message.toDictionary();
  EXPECT_EQ(written, (Json{{"level", "Error"},
                           {"message", "boom"},
                           {"attributes", {{"k", "v"}}},
                           {"timestamp", "2024-05-01T10:20:30.500000Z"}}));
  auto back = TelemetryMessage::loadFromDictionary(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toDictionary(), written);
}
