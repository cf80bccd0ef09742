// Reading content items from one back-end answer into records and writing them back out,
// as the catalogue does with every personal browse.
#include <benchmark/benchmark.h>

#include <string>

#include "Common/JsonConvert.h"
#include "Model/ContentBrowseWithCredentialsResponse.h"
#include "Model/RecordFields.h"

namespace {

using ztk::Json;
using namespace ztk::detail;

constexpr int itemCount = 10000;

std::string answerText() {
  Json items = Json::array();
  for (int i = 0; i < itemCount; ++i) {
    items.push_back({{"Type", "Video"}, {"MediaType", 0}, {"ID", "item-" + std::to_string(i)},
                     {"Name", "Name " + std::to_string(i)}, {"Title", "Title"}, {"Description", "A description"},
                     {"Duration", 5400}, {"AirDate", "2024-05-01T10:20:30.123456Z"}, {"SmallImageID", "s"},
                     {"LargeImageID", "l"}, {"Category", "c"}, {"ProviderID", "p"}, {"ContentID", "ci"},
                     {"Series", "se"}, {"Season", "1"}, {"Episode", "2"}, {"ReleaseYear", "2024"},
                     {"ContentRating", "PG"}, {"WatchNowUrl", "https://watch/" + std::to_string(i)},
                     {"TMDBContentID", "t"}, {"TMDBSeriesID", "ts"}, {"EstimatedDuration", 60}});
  }
  return Json{{"ContentItems", items}, {"CredentialsCachedState", nullptr}}.dump();
}

// Content items have no writer of their own; the benchmark writes the fields back in the
// answer's shape, with the shared field writers.
Json writeItem(const ContentItem& item) {
  return Json{{"Type", item.Type}, {"MediaType", item.MediaType}, {"ID", record::write(item.ID)},
              {"Name", record::write(item.Name)}, {"Title", record::write(item.Title)},
              {"Description", record::write(item.Description)}, {"Duration", item.Duration},
              {"AirDate", record::write(item.AirDate)}, {"SmallImageID", record::write(item.SmallImageID)},
              {"LargeImageID", record::write(item.LargeImageID)}, {"Category", record::write(item.Category)},
              {"ProviderID", record::write(item.ProviderID)}, {"ContentID", record::write(item.ContentID)},
              {"Series", record::write(item.Series)}, {"Season", record::write(item.Season)},
              {"Episode", record::write(item.Episode)}, {"ReleaseYear", record::write(item.ReleaseYear)},
              {"ContentRating", record::write(item.ContentRating)}, {"WatchNowUrl", record::write(item.WatchNowUrl)},
              {"TMDBContentID", record::write(item.TMDBContentID)}, {"TMDBSeriesID", record::write(item.TMDBSeriesID)},
              {"EstimatedDuration", item.EstimatedDuration}};
}

void BM_ContentItemsReadAndWrite(benchmark::State& state) {
  const Json text = answerText();
  std::size_t items = 0;
  for (auto _ : state) {
    auto answer = JsonConvert::deserializeFromString(text);
    auto response = answer ? ContentBrowseWithCredentialsResponse::loadFromDictionary(*answer) : nullptr;
    if (!response || response->ContentItems.size() != itemCount) {
      state.SkipWithError("the answer did not read");
      return;
    }
    Json out = Json::array();
    for (const auto& item : response->ContentItems) out.push_back(writeItem(*item));
    benchmark::DoNotOptimize(JsonConvert::serializeToString(Json{{"ContentItems", std::move(out)}}));
    items += response->ContentItems.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  // Seconds per item; the report prints it with its unit (us).
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(items),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContentItemsReadAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
