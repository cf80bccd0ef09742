// The catalogue's merges, which run on the main queue: two channel lists of 100,000 each
// merged by ID (half of the second list repeats channels of the first), held against a plain
// copy of the same two lists into one; and a folder of 100,000 children loaded again and
// merged by name, held against updating each child from the answer's item at the same place
// (the same copying of fields, without finding anything).
#include <benchmark/benchmark.h>

#include <string>

#include "RatioReporter.h"
#include "Services/CDS/ChannelManagerService.h"

namespace {

using ztk::detail::Channel;
using ztk::detail::ChannelManagerService;
using ztk::detail::ContentItem;

constexpr std::size_t kCount = 100'000;

ChannelManagerService::ChannelList channels(std::size_t first) {
  ChannelManagerService::ChannelList list;
  list.reserve(kCount);
  for (std::size_t i = first; i < first + kCount; ++i) {
    auto channel = std::make_shared<Channel>();
    channel->ID = "channel-" + std::to_string(i);
    channel->Name = "Channel " + std::to_string(i);
    list.push_back(std::move(channel));
  }
  return list;
}

ChannelManagerService::ItemList items(const char* title) {
  ChannelManagerService::ItemList list;
  list.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    auto item = std::make_shared<ContentItem>();
    item->ID = "content-" + std::to_string(i);
    item->Name = "Episode " + std::to_string(i) + " of a series with a long name";
    item->Title = title;
    list.push_back(std::move(item));
  }
  return list;
}

// A folder whose 100,000 children were loaded once, and the answer of loading it again: the
// same names, new fields.
struct FolderLoadedAgain {
  ContentItem folder;
  ChannelManagerService::ItemList answer = items("again");
  FolderLoadedAgain() {
    folder.Name = "Folder";
    folder.Children = items("first");
  }
};

const std::vector<ChannelManagerService::ChannelList>& twoLists() {
  static const auto* lists = new std::vector<ChannelManagerService::ChannelList>{channels(0), channels(kCount / 2)};
  return *lists;
}

void BM_MergeChannelLists(benchmark::State& state) {
  const auto& lists = twoLists();
  for (auto _ : state) {
    auto merged = ChannelManagerService::mergeChannelLists(lists);
    if (merged.size() != kCount + kCount / 2) state.SkipWithError("wrong merge");
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_MergeChannelLists)->Unit(benchmark::kMillisecond);

void BM_CopyChannelLists(benchmark::State& state) {
  const auto& lists = twoLists();
  for (auto _ : state) {
    ChannelManagerService::ChannelList copy;
    for (const auto& list : lists) copy.insert(copy.end(), list.begin(), list.end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyChannelLists)->Unit(benchmark::kMillisecond);

void BM_MergeFolderLoadedAgain(benchmark::State& state) {
  FolderLoadedAgain loaded;
  auto& [folder, answer] = loaded;
  for (auto _ : state) {
    auto merged = ChannelManagerService::mergeChildren(folder, answer);
    if (merged.size() != kCount || merged[0]->Title != "again") state.SkipWithError("wrong merge");
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_MergeFolderLoadedAgain)->Unit(benchmark::kMillisecond);

void BM_UpdateFolderInPlace(benchmark::State& state) {
  FolderLoadedAgain loaded;
  auto& [folder, answer] = loaded;
  for (auto _ : state) {
    std::vector<std::string> path = folder.Path;
    path.push_back(*folder.Name);
    ChannelManagerService::ItemList merged;
    merged.reserve(answer.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
      answer[i]->Path = path;
      folder.Children[i]->updateFromContentItem(*answer[i]);
      merged.push_back(folder.Children[i]);
    }
    folder.Children = merged;
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_UpdateFolderInPlace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return ztk::bench::runWithComparisons(
      argc, argv,
      {{"BM_MergeChannelLists", "BM_CopyChannelLists", 3.0, 2.0 * kCount, "ns"},
       {"BM_MergeFolderLoadedAgain", "BM_UpdateFolderInPlace", 3.0, static_cast<double>(kCount), "ns"}});
}
