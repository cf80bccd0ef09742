// The channel catalogue: merge and filter as tables, and listings against the local
// back-end with its two content bases (overlapping lists, channels to filter out), failures,
// the cache's identities and the attached login infos.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <set>

#include "Platform/Dispatch/Clock.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/CDS/ContentConfigService.h"
#include "Services/Rest/RestBuildSettings.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/UrlErrors.h"
#include "support/BackendFixture.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using ChannelList = ChannelManagerService::ChannelList;

std::shared_ptr<Channel> channel(const std::string& id, std::optional<std::string> name, std::optional<int> mode = 2) {
  auto c = std::make_shared<Channel>();
  c->ID = id;
  c->Name = std::move(name);
  if (mode) {
    c->LoginMetadata = std::make_shared<ChannelLoginMetadata>();
    c->LoginMetadata->WebViewMode = *mode;
  }
  return c;
}

// "[{},{},...]" with one element more than an answer may hold.
std::string manyEmptyObjects() {
  std::string text = "[{}";
  for (std::size_t i = 0; i < RestService::kMaximumAnswerListLength; ++i) text += ",{}";
  return text + "]";
}

// "id:name" per channel.
std::vector<std::string> described(const ChannelList& channels) {
  std::vector<std::string> out;
  for (const auto& c : channels) out.push_back(c->ID.value_or("-") + ":" + c->Name.value_or("-"));
  return out;
}

TEST(ChannelCatalogueMerge, LaterListsReplaceAtTheFirstPlace) {
  struct Case {
    const char* what;
    std::vector<ChannelList> lists;
    std::vector<std::string> merged;
  };
  auto a1 = channel("a", "A1"), a2 = channel("a", "A2"), a3 = channel("a", "A3");
  auto b = channel("b", "B"), c = channel("c", "C"), noId = channel("", "N");
  noId->ID.reset();
  auto noId2 = channel("", "N2");
  noId2->ID.reset();
  const Case cases[] = {
      {"one list", {{a1, b}}, {"a:A1", "b:B"}},
      {"overlap", {{a1, b}, {c, a2}}, {"a:A2", "b:B", "c:C"}},
      {"three lists, the last wins", {{b, a1}, {a2}, {c, a3}}, {"b:B", "a:A3", "c:C"}},
      {"the first list is taken as it is", {{a1, a2}, {b}}, {"a:A1", "a:A2", "b:B"}},
      {"channels without ID never match", {{noId}, {noId2}}, {"-:N", "-:N2"}},
      {"empty lists", {{}, {b}, {}}, {"b:B"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(described(ChannelManagerService::mergeChannelLists(c.lists)), c.merged) << c.what;
  }
}

// The merge rule as it reads, with a scan of the merged list for every channel after the
// first list: the merge must give exactly what this gives.
ChannelList mergeByScan(const std::vector<ChannelList>& lists) {
  ChannelList merged;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const auto& channel : lists[i]) {
      auto same = merged.end();
      if (i > 0 && channel->ID) {
        same = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m->ID == channel->ID; });
      }
      if (same != merged.end()) {
        *same = channel;
      } else {
        merged.push_back(channel);
      }
    }
  }
  return merged;
}

TEST(ChannelCatalogueMerge, GivesWhatTheRuleGivesOnListsFullOfRepeats) {
  // Few IDs, the empty one and none among them, so that repeats within a list and across
  // lists, and channels without an ID, come up often.
  const std::optional<std::string> ids[] = {"a", "b", "c", "", std::nullopt};
  std::mt19937 random(37);
  for (int round = 0; round < 300; ++round) {
    std::vector<ChannelList> lists(1 + random() % 4);
    int n = 0;
    for (auto& list : lists) {
      for (auto k = random() % 7; k > 0; --k) {
        auto c = channel("", "C" + std::to_string(n++));
        c->ID = ids[random() % std::size(ids)];
        list.push_back(c);
      }
    }
    ASSERT_EQ(ChannelManagerService::mergeChannelLists(lists), mergeByScan(lists)) << "round " << round;
  }
}

TEST(ChannelCatalogueFilter, KeepsNamedWebViewChannelsInOrder) {
  const ChannelList input = {
      channel("invalid", "I", -1),         channel("none", "N", 0),  channel("optional", "O", 1),
      channel("required", "R", 2),         channel("other", "X", 3), channel("nometa", "M", std::nullopt),
      channel("unnamed", std::nullopt, 2), channel("empty", "", 1),  channel("last", "L", 1)};
  EXPECT_EQ(described(ChannelManagerService::filterChannels(input)),
            (std::vector<std::string>{"optional:O", "required:R", "last:L"}));
}

class ChannelCatalogueTest : public test::BackendFixture {
 protected:
  std::pair<std::optional<ChannelList>, ErrorPtr> listAndError() {
    auto [channels, error] = await<std::optional<ChannelList>, ErrorPtr>(
        [&](auto done) { catalogue.getChannelsAndLoginInfo(nullptr, done); });
    if (channels) {
      EXPECT_EQ(error, nullptr) << "a list comes without an error";
    }
    return {channels, error};
  }
  std::optional<ChannelList> list() { return listAndError().first; }
  std::size_t channelRequests() { return backend.requests("GET", "/api/v10/content").size(); }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  ContentConfigService config{client, settings, clock};
  ChannelManagerService catalogue{client, config, userStore};
};

TEST_F(ChannelCatalogueTest, ListingMergesBothBasesAndKeepsWebViewChannels) {
  // The second base lists the shared channel under another name, so that the listing shows
  // which base answered last.
  Json second = backend.fixture("channels-cds2");
  for (auto& entry : second) {
    if (entry.value("ID", "") == "cine") entry["Name"] = "Cinema Plus HD";
  }
  backend.setFixture("channels-cds2", second);
  auto channels = list();
  ASSERT_TRUE(channels);
  EXPECT_EQ(channelRequests(), 2u) << "one request per base";
  // The bases are merged in the configuration's order: the second base's fields win for the
  // shared channel, at the place the first base gave it.
  EXPECT_EQ(described(*channels),
            (std::vector<std::string>{"flix:Streamflix", "cine:Cinema Plus HD", "kids:Kidstube"}));
  for (const auto& c : *channels) {
    EXPECT_EQ(catalogue.getChannelFromCache(*c->Name), c) << "the cache holds the listed objects";
    EXPECT_TRUE(c->Path.empty());
    EXPECT_EQ(c->CDSUrl, LocalBackend::channelBase(c->ID == "flix" ? 0 : 1)) << *c->ID;
  }
  for (const char* dropped : {"Radio Days", "Legacy TV", "Odd Mode"}) {
    EXPECT_EQ(catalogue.getChannelFromCache(dropped), nullptr) << dropped;
  }
}

// Known fault: the bases' lists were merged in the order their answers arrived, so the
// services came back in another order from run to run (flix, cine, kids, then kids, cine,
// flix). The parameter is the base the configuration names first; it answers last, held
// until the other base has been asked.
class ChannelCatalogueOrderTest : public ChannelCatalogueTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChannelCatalogueOrderTest, TheListingKeepsTheOrderOfTheBasesWhicheverAnswersFirst) {
  // Many channels a base, named against the alphabet and with IDs in no order, so that
  // neither a sorted nor a hashed container keeps their order by chance.
  auto channels = [](const std::string& base, int count) {
    Json list = Json::array();
    std::vector<std::string> described;
    for (int i = 0; i < count; ++i) {
      const std::string id = base + "-" + std::to_string((i * 7919) % 1000);
      const std::string name = base + " " + std::string(1, static_cast<char>('z' - i));
      list.push_back({{"ID", id}, {"Name", name}, {"IsPersonalized", true}, {"LoginMetadata", {{"WebViewMode", 2}}}});
      described.push_back(id + ":" + name);
    }
    return std::make_pair(list, described);
  };
  const int first = GetParam(), second = 1 - GetParam();
  const auto [firstList, firstDescribed] = channels("one", 20);
  const auto [secondList, secondDescribed] = channels("two", 20);
  backend.setFixture("channels-cds" + std::to_string(first + 1), firstList);
  backend.setFixture("channels-cds" + std::to_string(second + 1), secondList);
  backend.setFixture("global-config",
                     {{"CDSUrls", {LocalBackend::contentBases()[first], LocalBackend::contentBases()[second]}}});
  auto hostOf = [](int base) { return LocalBackend::contentBases()[base].substr(std::string("https://").size()); };
  auto asked = [&](int base) {
    std::size_t n = 0;
    for (const auto& request : backend.requests("GET", "/api/v10/content")) n += request.header("Host") == hostOf(base);
    return n;
  };

  std::promise<void> release;
  backend.hold("GET", hostOf(first), "/api/v10/content", release.get_future().share());
  auto [listed, error] = await<std::optional<ChannelList>, ErrorPtr>([&](auto done) {
    catalogue.getChannelsAndLoginInfo(nullptr, done);
    EXPECT_TRUE(test::pumpUntil([&] { return backend.heldRequests() == 1 && asked(second) == 1; }));
    release.set_value();
  });
  ASSERT_TRUE(listed);
  std::vector<std::string> expected = firstDescribed;
  expected.insert(expected.end(), secondDescribed.begin(), secondDescribed.end());
  EXPECT_EQ(described(*listed), expected);
}

INSTANTIATE_TEST_SUITE_P(FirstBase, ChannelCatalogueOrderTest, ::testing::Values(0, 1));

TEST_F(ChannelCatalogueTest, AFailingBaseGivesNoListAndLeavesTheCache) {
  ASSERT_TRUE(list());
  const auto flix = catalogue.getChannelFromCache("Streamflix");
  ASSERT_NE(flix, nullptr);

  const std::string cds2 = "cds2" + std::string(settings::contentDomainSuffix);
  struct Case {
    const char* what;
    backend::ScriptedAnswer answer;
    int times;
    std::string errorDomain;  // of the error that comes with no list; empty: none
    std::int64_t errorCode;
  };
  const Case cases[] = {
      {"server error", {500, {}, "", "text/plain"}, 2, ErrorDomain, ErrorCodeNetworkRequestFailed},
      {"an object, not a list", {200, {}, R"({"ID": "kids"})", "application/json"}, 1, "", 0},
      {"login failed", {437, {}, "", "text/plain"}, 1, ErrorDomain, ErrorCodeServiceLoginFailed},
      {"more channels than an answer may hold",
       {200, {}, manyEmptyObjects(), "application/json"},
       1,
       UrlErrorDomain,
       UrlErrorDataLengthExceedsMaximum},
  };
  for (const auto& c : cases) {
    backend.inject({"GET", cds2, "/api/v10/content", c.answer, c.times});
    const auto [channels, error] = listAndError();
    EXPECT_FALSE(channels) << c.what;
    EXPECT_EQ(error ? error->domain() : "", c.errorDomain) << c.what;
    EXPECT_EQ(codeOf(error), c.errorCode) << c.what;
    EXPECT_EQ(catalogue.getChannelFromCache("Streamflix"), flix) << c.what;
  }
  EXPECT_TRUE(logger->contains("One or more channel lists are nil"));
}

TEST_F(ChannelCatalogueTest, NoContentBaseGivesNoListWithoutChannelRequests) {
  const Json configs[] = {{{"CDSUrls", Json::array()}}, Json::object()};
  for (const auto& value : configs) {
    backend.setFixture("global-config", value);
    config.reset();
    EXPECT_FALSE(list()) << value.dump();
  }
  backend.inject({"GET", "", "/api/v1/global/config", {500, {}, "", "text/plain"}, 2});
  config.reset();
  const auto [channels, error] = listAndError();
  EXPECT_FALSE(channels) << "no configuration";
  EXPECT_EQ(codeOf(error), ErrorCodeNetworkRequestFailed) << "the configuration's error";
  EXPECT_EQ(channelRequests(), 0u);
}

TEST_F(ChannelCatalogueTest, AListedAgainChannelKeepsItsObjectItsContentAndItsBase) {
  // A single base makes the arrival order, and so the shared channel's base, certain.
  backend.setFixture("global-config", {{"CDSUrls", {LocalBackend::contentBases()[0]}}});
  ASSERT_TRUE(list());
  const auto flix = catalogue.getChannelFromCache("Streamflix");
  ASSERT_NE(flix, nullptr);
  auto child = std::make_shared<ContentItem>();
  flix->Children.push_back(child);
  flix->Expired = true;
  EXPECT_TRUE(flix->HasProfiles);

  // The next listing comes from the other base only, with changed fields, and without cine.
  Json changed = Json::array({{{"ID", "flix"},
                               {"Name", "Streamflix"},
                               {"IsAvailable", false},
                               {"HasProfiles", false},
                               {"LoginMetadata", {{"WebViewMode", 1}}}}});
  backend.setFixture("channels-cds2", changed);
  backend.setFixture("global-config", {{"CDSUrls", {LocalBackend::contentBases()[1]}}});
  config.reset();
  auto again = list();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front(), flix);
  EXPECT_FALSE(flix->IsAvailable);
  EXPECT_FALSE(flix->HasProfiles);
  EXPECT_EQ(flix->LoginMetadata->WebViewMode, 1);
  EXPECT_TRUE(flix->Expired);
  ASSERT_EQ(flix->Children.size(), 1u);
  EXPECT_EQ(flix->Children[0], child);
  EXPECT_EQ(flix->CDSUrl, LocalBackend::channelBase(0)) << "bound to the base that listed it first";
  EXPECT_EQ(catalogue.getChannelFromCache("Cinema Plus"), nullptr) << "no longer listed";
}

TEST_F(ChannelCatalogueTest, LoginInfosComeFromTheUserStore) {
  auto stored = std::make_shared<ChannelLoginInfo>();
  stored->ID = "flix";
  stored->Username = "anna@example.test";
  ASSERT_TRUE(userStore.setChannelLoginInfo("flix", "Streamflix", true, stored, true));

  ASSERT_TRUE(list());
  const auto flix = catalogue.getChannelFromCache("Streamflix");
  ASSERT_NE(flix, nullptr);
  ASSERT_NE(flix->LoginInfo, nullptr);
  EXPECT_NE(flix->LoginInfo, stored) << "a copy";
  EXPECT_EQ(flix->LoginInfo->Username, "anna@example.test");
  EXPECT_FALSE(flix->LoginInfo->LoginPerformed);
  EXPECT_EQ(catalogue.getChannelFromCache("Kidstube")->LoginInfo, nullptr);

  // Without a stored login info the next listing leaves none, even on the cached object.
  catalogue.reset();
  EXPECT_EQ(catalogue.getChannelFromCache("Streamflix"), nullptr);
  EXPECT_EQ(userStore.getChannelLoginInfo("flix"), nullptr) << "reset empties the user store's cache";
  ASSERT_TRUE(list());
  const auto relisted = catalogue.getChannelFromCache("Streamflix");
  relisted->LoginInfo = stored;
  ASSERT_TRUE(list());
  EXPECT_EQ(relisted->LoginInfo, nullptr);
}

TEST_F(ChannelCatalogueTest, ACancelledTicketGivesNoList) {
  auto ticket = std::make_shared<CancellationTicket>();
  ticket->cancel();
  auto [channels, error] =
      await<std::optional<ChannelList>, ErrorPtr>([&](auto done) { catalogue.getChannelsAndLoginInfo(ticket, done); });
  EXPECT_FALSE(channels);
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace ztk::detail
