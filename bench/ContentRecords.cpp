// Reading content items from one back-end answer into records, as the catalogue does with
// every personal browse, beside the bare JSON parse of the same bytes (the baseline); and
// the round trip that also writes the records back out.
#include <benchmark/benchmark.h>

#include <string>

#include "Common/JsonConvert.h"
#include "Model/ContentBrowseWithCredentialsResponse.h"
#include "Model/RecordFields.h"
#include "RatioReporter.h"

namespace {

using ztk::Json;
using namespace ztk::detail;

constexpr int itemCount = 10000;

const std::string& answerText() {
  static const std::string text = [] {
    Json items = Json::array();
    for (int i = 0; i < itemCount; ++i) {
      items.push_back({{"Type", "Video"},
                       {"MediaType", 0},
                       {"ID", "item-" + std::to_string(i)},
                       {"Name", "Name " + std::to_string(i)},
                       {"Title", "Title"},
                       {"Description", "A description"},
                       {"Duration", 5400},
                       {"AirDate", "2024-05-01T10:20:30.123456Z"},
                       {"SmallImageID", "s"},
                       {"LargeImageID", "l"},
                       {"Category", "c"},
                       {"ProviderID", "p"},
                       {"ContentID", "ci"},
                       {"Series", "se"},
                       {"Season", "1"},
                       {"Episode", "2"},
                       {"ReleaseYear", "2024"},
                       {"ContentRating", "PG"},
                       {"WatchNowUrl", "https://watch/" + std::to_string(i)},
                       {"TMDBContentID", "t"},
                       {"TMDBSeriesID", "ts"},
                       {"EstimatedDuration", 60}});
    }
    return Json{{"ContentItems", items}, {"CredentialsCachedState", nullptr}}.dump();
  }();
  return text;
}

std::span<const std::uint8_t> answerBytes() {
  return {reinterpret_cast<const std::uint8_t*>(answerText().data()), answerText().size()};
}

void setPerItem(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * itemCount);
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * itemCount,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline: the JSON library's own parse of the answer's bytes into a document.
void BM_JsonParse(benchmark::State& state) {
  const auto bytes = answerBytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Json::parse(bytes.begin(), bytes.end()));
  }
  setPerItem(state);
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

std::shared_ptr<ContentBrowseWithCredentialsResponse> loadAnswer() {
  auto answer = JsonConvert::deserializeFromData(answerBytes());
  return answer ? ContentBrowseWithCredentialsResponse::loadFromDictionary(*answer) : nullptr;
}

// What the client does with the answer: decode the bytes and read every item into a record.
void BM_ContentItemsLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto response = loadAnswer();
    if (!response || response->ContentItems.size() != itemCount) {
      state.SkipWithError("the answer did not read");
      return;
    }
    benchmark::DoNotOptimize(response);
  }
  setPerItem(state);
}
BENCHMARK(BM_ContentItemsLoad)->Unit(benchmark::kMillisecond);

// Content items have no writer of their own; the benchmark writes the fields back in the
// answer's shape, with the shared field writers.
Json writeItem(const ContentItem& item) {
  return Json{{"Type", item.Type},
              {"MediaType", item.MediaType},
              {"ID", record::write(item.ID)},
              {"Name", record::write(item.Name)},
              {"Title", record::write(item.Title)},
              {"Description", record::write(item.Description)},
              {"Duration", item.Duration},
              {"AirDate", record::write(item.AirDate)},
              {"SmallImageID", record::write(item.SmallImageID)},
              {"LargeImageID", record::write(item.LargeImageID)},
              {"Category", record::write(item.Category)},
              {"ProviderID", record::write(item.ProviderID)},
              {"ContentID", record::write(item.ContentID)},
              {"Series", record::write(item.Series)},
              {"Season", record::write(item.Season)},
              {"Episode", record::write(item.Episode)},
              {"ReleaseYear", record::write(item.ReleaseYear)},
              {"ContentRating", record::write(item.ContentRating)},
              {"WatchNowUrl", record::write(item.WatchNowUrl)},
              {"TMDBContentID", record::write(item.TMDBContentID)},
              {"TMDBSeriesID", record::write(item.TMDBSeriesID)},
              {"EstimatedDuration", item.EstimatedDuration}};
}

void BM_ContentItemsReadAndWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto response = loadAnswer();
    if (!response || response->ContentItems.size() != itemCount) {
      state.SkipWithError("the answer did not read");
      return;
    }
    Json out = Json::array();
    for (const auto& item : response->ContentItems) out.push_back(writeItem(*item));
    benchmark::DoNotOptimize(JsonConvert::serializeToString(Json{{"ContentItems", std::move(out)}}));
  }
  setPerItem(state);
}
BENCHMARK(BM_ContentItemsReadAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ztk::bench::runWithComparisons(argc, argv, {{"BM_ContentItemsLoad", "BM_JsonParse", 1.25, itemCount, "us"}});
}
