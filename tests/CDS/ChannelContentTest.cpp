// The content operations of the catalogue against the local back-end: merges that keep
// identities (as a table), personal folders, folder content, search folders, details, the
// walk back to an item, and the retries after an expired session.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Platform/Dispatch/Clock.h"
#include "Services/CDS/ChannelManagerService.h"
#include "ZandrelTetherKit/Errors.h"
#include "support/BackendFixture.h"

namespace ztk::detail {
namespace {

using backend::LocalBackend;
using backend::ScriptedAnswer;
using ItemPtr = ChannelManagerService::ItemPtr;
using ItemList = ChannelManagerService::ItemList;

ItemPtr item(const std::string& name, const std::string& title = "") {
  auto i = std::make_shared<ContentItem>();
  i->ID = "id-" + name;
  i->Name = name;
  i->Title = title;
  return i;
}

std::vector<std::string> namesOf(const ItemList& items) {
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i->Name.value_or("-"));
  return names;
}

TEST(ChannelContentMerge, KeepsTheObjectsOfNamesThatStay) {
  struct Case {
    const char* what;
    std::vector<std::string> before;                          // names of the loaded children
    std::vector<std::pair<std::string, std::string>> answer;  // name, title
    std::vector<std::string> after;
    std::vector<bool> kept;  // per merged child: the object that was there before
  };
  const Case cases[] = {
      {"first load", {}, {{"a", "A"}, {"b", "B"}}, {"a", "b"}, {false, false}},
      {"load again", {"a", "b"}, {{"a", "A2"}, {"b", "B2"}}, {"a", "b"}, {true, true}},
      {"a name gone, one new, order of the answer", {"a", "b"}, {{"c", "C"}, {"a", "A3"}}, {"c", "a"}, {false, true}},
      {"names compare exactly", {"a"}, {{"A", "A"}}, {"A"}, {false}},
      {"empty answer", {"a"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    ContentItem parent;
    parent.Name = "Folder";
    parent.Path = {"Channel"};
    parent.Expired = true;
    for (const auto& name : c.before) {
      auto child = item(name);
      child->Children.push_back(item("grandchild"));
      child->Expired = true;
      parent.Children.push_back(child);
    }
    const ItemList before = parent.Children;
    ItemList answer;
    for (const auto& [name, title] : c.answer) answer.push_back(item(name, title));

    const ItemList merged = ChannelManagerService::mergeChildren(parent, answer);
    EXPECT_EQ(namesOf(merged), c.after) << c.what;
    EXPECT_EQ(namesOf(parent.Children), c.after) << c.what;
    EXPECT_FALSE(parent.Expired) << c.what;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      const bool kept = std::find(before.begin(), before.end(), merged[i]) != before.end();
      EXPECT_EQ(kept, c.kept[i]) << c.what << " " << i;
      EXPECT_EQ(merged[i]->Title, answer[i]->Title) << "the answer's fields";
      EXPECT_EQ(merged[i]->Path, (std::vector<std::string>{"Channel", "Folder"})) << c.what;
      // A kept child keeps its own children and its expired flag.
      EXPECT_EQ(merged[i]->Children.size(), kept ? 1u : 0u) << c.what;
      EXPECT_EQ(merged[i]->Expired, kept) << c.what;
    }
  }
}

// The merge rule as it reads: every new item scans the current children for the first of
// its name. The merge must give exactly what this gives.
ItemList mergeByScan(ContentItem& parent, const ItemList& items) {
  std::vector<std::string> path = parent.Path;
  path.push_back(parent.Name.value_or(""));
  ItemList merged;
  for (const auto& item : items) {
    item->Path = path;
    auto existing = std::find_if(parent.Children.begin(), parent.Children.end(),
                                 [&](const ItemPtr& child) { return item->Name && child->Name == item->Name; });
    if (existing != parent.Children.end()) {
      (*existing)->updateFromContentItem(*item);
      merged.push_back(*existing);
    } else {
      merged.push_back(item);
    }
  }
  parent.Children = merged;
  parent.Expired = false;
  return merged;
}

TEST(ChannelContentMerge, GivesWhatTheRuleGivesOnRepeatedAndMissingNames) {
  const std::optional<std::string> names[] = {"a", "b", "c", "", std::nullopt};
  std::mt19937 random(37);
  for (int round = 0; round < 300; ++round) {
    // Two equal trees, one merged each way. A child loaded before is told by the grandchild
    // it keeps; a new item by its title, which a kept child takes over.
    const auto childCount = random() % 7, itemCount = random() % 7;
    std::vector<std::optional<std::string>> childNames, itemNames;
    for (auto k = childCount; k > 0; --k) childNames.push_back(names[random() % std::size(names)]);
    for (auto k = itemCount; k > 0; --k) itemNames.push_back(names[random() % std::size(names)]);
    auto tree = [&](ItemList& answer) {
      auto parent = std::make_shared<ContentItem>();
      parent->Name = "Folder";
      for (std::size_t j = 0; j < childNames.size(); ++j) {
        auto child = item("", "old");
        child->Name = childNames[j];
        child->Children.push_back(item("g" + std::to_string(j)));
        parent->Children.push_back(child);
      }
      for (std::size_t k = 0; k < itemNames.size(); ++k) {
        auto i = item("", "t" + std::to_string(k));
        i->Name = itemNames[k];
        answer.push_back(i);
      }
      return parent;
    };
    auto described = [](const ItemList& items) {
      std::vector<std::string> out;
      for (const auto& i : items) {
        out.push_back(i->Name.value_or("-") + "/" + i->Title.value_or("-") + "/" +
                      (i->Children.empty() ? std::string("new") : *i->Children[0]->Name));
      }
      return out;
    };
    ItemList answer, scanAnswer;
    auto parent = tree(answer), scanParent = tree(scanAnswer);
    const auto merged = ChannelManagerService::mergeChildren(*parent, answer);
    const auto scanned = mergeByScan(*scanParent, scanAnswer);
    ASSERT_EQ(described(merged), described(scanned)) << "round " << round;
    ASSERT_EQ(described(parent->Children), described(scanParent->Children)) << "round " << round;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      for (std::size_t j = 0; j < merged.size(); ++j) {
        ASSERT_EQ(merged[i] == merged[j], scanned[i] == scanned[j]) << "the same objects, round " << round;
      }
    }
  }
}

TEST(ChannelContentExpiry, MarksOnlyLoadedParts) {
  Channel channel;
  auto loaded = item("loaded"), leaf = item("leaf"), video = item("video");
  loaded->Children = {video};
  channel.Children = {loaded, leaf};
  ChannelManagerService::markExpired(channel);
  EXPECT_TRUE(channel.Expired);
  EXPECT_TRUE(loaded->Expired);
  EXPECT_FALSE(leaf->Expired);
  EXPECT_FALSE(video->Expired);

  Channel flat;
  flat.Children = {item("x")};
  ChannelManagerService::markExpired(flat);
  EXPECT_TRUE(flat.Expired);
  EXPECT_FALSE(flat.Children[0]->Expired);
}

TEST(ChannelContentSearchTerms, ComeFromTheFolderName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Search results for \"glacier\"", "glacier"},
      {"Search results for \"\"", ""},
      {"Search results for \"", "Search results for \""},  // prefix alone: not a search name
      {"Search results for \"a\" b", "Search results for \"a\" b"},
      {"My list", "My list"},
  };
  for (const auto& [name, terms] : cases) {
    ContentItem folder;
    folder.Name = name;
    EXPECT_EQ(ChannelManagerService::getSearchTermsFromContentItem(folder), terms) << name;
  }
  EXPECT_EQ(ChannelManagerService::searchFolderName("a b"), "Search results for \"a b\"");
}

class ChannelContentTest : public test::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    flix->ID = "flix";
    flix->Name = "Streamflix";
    flix->CDSUrl = LocalBackend::channelBase(0);
    flix->LoginMetadata = std::make_shared<ChannelLoginMetadata>();
    flix->LoginMetadata->WebViewMode = 2;
    auto info = std::make_shared<ChannelLoginInfo>();
    info->ID = "flix";
    info->Username = "anna@example.test";
    info->Password = "harbour-1";
    info->IsValid = true;
    flix->LoginInfo = info;
  }

  using Items = std::tuple<std::optional<ItemList>, ErrorPtr>;
  using Found = std::tuple<ItemPtr, ErrorPtr>;
  Items personal() {
    return await<std::optional<ItemList>, ErrorPtr>([&](auto done) { catalogue.getPersonal(flix, nullptr, done); });
  }
  Items folder(const ItemPtr& item, bool handled = false) {
    return await<std::optional<ItemList>, ErrorPtr>([&](auto done) {
      handled ? catalogue.getFolderContentAndHandleExceptions(flix, item, nullptr, done)
              : catalogue.getFolderContent(flix, item, nullptr, done);
    });
  }
  Items search(const std::string& terms, bool handled = false) {
    return await<std::optional<ItemList>, ErrorPtr>([&](auto done) {
      handled ? catalogue.searchAndHandleExceptions(flix, terms, nullptr, done)
              : catalogue.search(flix, terms, nullptr, done);
    });
  }
  Found details(const ItemPtr& item, bool handled = false) {
    return await<ItemPtr, ErrorPtr>([&](auto done) {
      handled ? catalogue.getDetailsAndHandleExceptions(flix, item, nullptr, done)
              : catalogue.getDetails(flix, item, nullptr, done);
    });
  }
  Found browse(const std::vector<std::string>& path, const std::string& name, bool handled = false) {
    return await<ItemPtr, ErrorPtr>([&](auto done) {
      handled ? catalogue.browseAndHandleExceptions(flix, path, name, nullptr, done)
              : catalogue.browse(flix, path, name, nullptr, done);
    });
  }
  ItemPtr child(const ContentItem& parent, const std::string& name) {
    for (const auto& c : parent.Children) {
      if (c->Name == name) return c;
    }
    ADD_FAILURE() << "no child " << name;
    return std::make_shared<ContentItem>();
  }
  std::size_t sent(const std::string& method, const std::string& path) { return backend.requests(method, path).size(); }
  void failNext(const std::string& method, const std::string& path, int status, int times = 1) {
    backend.inject({method, "", path, {status, {}, "", "text/plain"}, times});
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  ContentConfigService config{client, settings, clock};
  ChannelManagerService catalogue{client, config, userStore};
  std::shared_ptr<Channel> flix = std::make_shared<Channel>();
};

TEST_F(ChannelContentTest, PersonalContentValidatesTheLoginAndKeepsTheSearchFolderLast) {
  flix->LoginInfo->ValidationSuccessful = false;
  search("glacier");
  auto [items, error] = personal();
  ASSERT_TRUE(items);
  EXPECT_EQ(namesOf(*items), (std::vector<std::string>{"Continue watching", "My list"}));
  EXPECT_EQ(namesOf(flix->Children),
            (std::vector<std::string>{"Continue watching", "My list", "Search results for \"glacier\""}));
  EXPECT_EQ(child(*flix, "My list")->Path, std::vector<std::string>{"Streamflix"});
  EXPECT_TRUE(flix->LoginInfo->ValidationSuccessful);
  EXPECT_FALSE(flix->LoginInfo->RequiresValidation);
  ASSERT_TRUE(flix->LoginInfo->CachedState);
  EXPECT_EQ(flix->LoginInfo->CachedStateVersion, 1);
  const auto stored = userStore.getChannelLoginInfo("flix");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->CachedState, flix->LoginInfo->CachedState);
  EXPECT_EQ(userStore.getChannelLoginInfoCacheChangesAndClear().size(), 1u) << "marked for the next push";

  // The preferred profile's content comes from its own path.
  flix->LoginInfo->PreferredProfile = std::make_shared<ChannelProfile>();
  flix->LoginInfo->PreferredProfile->ID = "p-kids";
  auto [kids, kidsError] = personal();
  EXPECT_EQ(namesOf(kids.value_or(ItemList{})), std::vector<std::string>{"Cartoons"});
  EXPECT_EQ(sent("POST", "/api/v10/content/flix/personal/p-kids"), 1u);
}

TEST_F(ChannelContentTest, ARefusedLoginMarksTheLoginInfoBrokenAndStoresIt) {
  struct Case {
    const char* what;
    std::function<Items()> call;
    const char* path;
  };
  personal();
  const auto list = child(*flix, "My list");
  const Case cases[] = {
      {"personal", [&] { return personal(); }, "/api/v10/content/flix/personal"},
      {"folder", [&] { return folder(list); }, "/api/v10/content/flix-list"},
  };
  for (const auto& c : cases) {
    flix->LoginInfo->ValidationSuccessful = true;
    flix->LoginInfo->RequiresValidation = false;
    userStore.setChannelLoginInfo("flix", "Streamflix", true, flix->LoginInfo, false);
    userStore.getChannelLoginInfoCacheChangesAndClear();
    failNext("", c.path, 437);
    auto [items, error] = c.call();
    EXPECT_FALSE(items) << c.what;
    EXPECT_EQ(codeOf(error), ErrorCodeServiceLoginFailed) << c.what;
    EXPECT_FALSE(flix->LoginInfo->ValidationSuccessful) << c.what;
    EXPECT_TRUE(flix->LoginInfo->RequiresValidation) << c.what;
    const auto stored = userStore.getChannelLoginInfo("flix");
    ASSERT_NE(stored, nullptr) << c.what;
    EXPECT_FALSE(stored->ValidationSuccessful) << c.what;
    EXPECT_EQ(userStore.getChannelLoginInfoCacheChangesAndClear().size(), 1u) << c.what;
  }
  EXPECT_TRUE(logger->contains("error - "));
}

TEST_F(ChannelContentTest, FolderContentMergesIntoTheFolder) {
  auto [none, noneError] = folder(nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(noneError, nullptr);
  EXPECT_TRUE(backend.requests().empty()) << "no folder, no request";

  personal();
  const auto list = child(*flix, "My list");
  auto [first, firstError] = folder(list);
  ASSERT_TRUE(first);
  EXPECT_EQ(namesOf(*first), (std::vector<std::string>{"Documentaries", "Glacier"}));
  const auto docs = child(*list, "Documentaries");
  EXPECT_EQ(docs->Path, (std::vector<std::string>{"Streamflix", "My list"}));
  folder(docs);
  ASSERT_EQ(docs->Children.size(), 1u);

  // Loaded again: the same objects for the names that stay, with the new fields; a child
  // that the answer no longer holds is gone; a kept child keeps what was loaded below it.
  Json content = backend.fixture("content");
  content["children"]["flix-list"] =
      Json::array({{{"Type", 0}, {"ID", "flix-docs"}, {"Name", "Documentaries"}, {"Title", "Docs, renewed"}},
                   {{"Type", 1}, {"ID", "v-new"}, {"Name", "New"}}});
  backend.setFixture("content", content);
  auto [second, secondError] = folder(list);
  ASSERT_TRUE(second);
  EXPECT_EQ(namesOf(*second), (std::vector<std::string>{"Documentaries", "New"}));
  EXPECT_EQ(second->at(0), docs);
  EXPECT_EQ(docs->Title, "Docs, renewed");
  EXPECT_EQ(docs->Children.size(), 1u);
  EXPECT_EQ(list->Children, *second);
}

TEST_F(ChannelContentTest, ASearchFolderPerChannelAtATime) {
  personal();
  auto [found, error] = search("glacier");
  ASSERT_TRUE(found);
  EXPECT_EQ(namesOf(*found), std::vector<std::string>{"Glacier"});
  const auto folderOne = flix->Children.back();
  EXPECT_TRUE(folderOne->IsFromSearch);
  EXPECT_EQ(folderOne->Name, "Search results for \"glacier\"");
  EXPECT_EQ(folderOne->Title, folderOne->Name);
  EXPECT_EQ(folderOne->ID, "search-glacier");
  EXPECT_EQ(folderOne->Type, 0);
  EXPECT_EQ(folderOne->Path, std::vector<std::string>{"Streamflix"});
  EXPECT_EQ(found->at(0)->Path, (std::vector<std::string>{"Streamflix", "Search results for \"glacier\""}));

  search("glacier");
  EXPECT_EQ(flix->Children.back(), folderOne) << "the same search reuses its folder";
  EXPECT_EQ(folderOne->Children.front(), found->front()) << "and its results";

  backend.inject({"GET", "", "/api/v10/content/flix/search/*", {200, {}, R"({"Results": []})", "application/json"}});
  search("deep");
  const auto folderTwo = flix->Children.back();
  EXPECT_NE(folderTwo, folderOne);
  EXPECT_EQ(folderTwo->ID, "deep") << "without an identifier the terms serve";
  std::size_t searchFolders = 0;
  for (const auto& c : flix->Children) searchFolders += c->IsFromSearch;
  EXPECT_EQ(searchFolders, 1u) << "a new search replaces the previous folder";

  // Folder content of a search folder runs its search again.
  auto [again, againError] = folder(folderTwo);
  EXPECT_EQ(namesOf(again.value_or(ItemList{})), std::vector<std::string>{"Deep Sea"});
  EXPECT_EQ(sent("GET", "/api/v10/content/flix/search/deep"), 2u);

  // An answer that cannot be read leaves the tree as it was.
  backend.inject({"GET", "", "/api/v10/content/flix/search/*", {200, {}, "[]", "application/json"}});
  auto [unread, unreadError] = search("noir");
  EXPECT_FALSE(unread);
  EXPECT_EQ(unreadError, nullptr);
  EXPECT_EQ(flix->Children.back(), folderTwo);
}

TEST_F(ChannelContentTest, DetailsTakeOnlyTheDurationIntoTheTree) {
  personal();
  folder(child(*flix, "Continue watching"));
  const auto harbour = child(*child(*flix, "Continue watching"), "Harbour Lights");
  auto [answer, error] = details(harbour);
  ASSERT_NE(answer, nullptr);
  EXPECT_NE(answer, harbour);
  EXPECT_EQ(answer->Path, harbour->Path);
  EXPECT_EQ(answer->Description, "A lighthouse keeper's last winter.");
  EXPECT_EQ(harbour->EstimatedDuration, 5460);
  EXPECT_FALSE(harbour->Description) << "nothing else enters the tree";
}

TEST_F(ChannelContentTest, BrowsingWalksThePathAndRefreshesWhatIsExpired) {
  personal();
  const auto list = child(*flix, "My list");
  folder(list);
  const auto docs = child(*list, "Documentaries");
  folder(docs);
  const auto deepSea = child(*docs, "Deep Sea");
  backend.clearRequests();

  // Nothing expired: no request.
  auto [found, error] = browse(deepSea->Path, "Deep Sea");
  EXPECT_EQ(found, deepSea);
  EXPECT_TRUE(backend.requests().empty());

  // An expired channel is refreshed first, an expired folder on the way too; identities stay.
  ChannelManagerService::markExpired(*flix);
  auto [again, againError] = browse(deepSea->Path, "Deep Sea");
  EXPECT_EQ(again, deepSea);
  EXPECT_EQ(sent("POST", "/api/v10/content/flix/personal"), 1u);
  EXPECT_EQ(sent("GET", "/api/v10/content/flix-list"), 1u);
  EXPECT_EQ(sent("GET", "/api/v10/content/flix-docs"), 1u);
  EXPECT_FALSE(flix->Expired || list->Expired || docs->Expired);

  // Right below the channel only the channel is refreshed.
  ChannelManagerService::markExpired(*flix);
  backend.clearRequests();
  auto [top, topError] = browse({"Streamflix"}, "My list");
  EXPECT_EQ(top, list);
  EXPECT_EQ(backend.requests().size(), 1u);

  struct Case {
    std::vector<std::string> path;
    std::string name;
    const char* logged;
  };
  const Case misses[] = {
      {{"Streamflix", "Nowhere"}, "Deep Sea", "Unable to find Nowhere"},
      {{"Streamflix", "My list"}, "Nothing", "Unable to find target Nothing"},
  };
  for (const auto& m : misses) {
    auto [missing, missingError] = browse(m.path, m.name);
    EXPECT_EQ(missing, nullptr) << m.logged;
    EXPECT_EQ(codeOf(missingError), ErrorCodeServiceContentNotFound) << m.logged;
    EXPECT_TRUE(logger->contains(m.logged)) << m.logged;
  }

  // A refresh on the way that fails ends the walk with its error; an empty one with -20007.
  ChannelManagerService::markExpired(*list);
  failNext("GET", "/api/v10/content/flix-list", 410);
  auto [failed, failedError] = browse(deepSea->Path, "Deep Sea");
  EXPECT_EQ(codeOf(failedError), ErrorCodeSDKVersionNotSupported);
  backend.inject({"GET", "", "/api/v10/content/flix-list", {200, {}, "[]", "application/json"}});
  auto [empty, emptyError] = browse(deepSea->Path, "Deep Sea");
  EXPECT_EQ(codeOf(emptyError), ErrorCodeServiceContentNotFound);
  EXPECT_TRUE(logger->contains("Refresh failed for folder My list"));
}

// Session expiries (205) and the other errors that start a retry.
TEST_F(ChannelContentTest, AnExpiredSessionIsRetriedOnceAfterTheWayIsWalkedAgain) {
  personal();
  const auto list = child(*flix, "My list");
  folder(list);
  const auto glacier = child(*list, "Glacier");
  struct Case {
    const char* what;
    std::string failingMethod, failingPath;
    int status, times;
    std::function<std::int64_t()> call;                         // the final error's code
    std::vector<std::pair<std::string, std::size_t>> requests;  // path, count
    std::int64_t code;
  };
  auto code = [](const ErrorPtr& e) { return e ? e->code() : 0; };
  const Case cases[] = {
      {"folder: one walk, one more request",
       "GET",
       "/api/v10/content/flix-list",
       205,
       1,
       [&] { return code(std::get<1>(folder(list, true))); },
       {{"/api/v10/content/flix-list", 2}, {"/api/v10/content/flix/personal", 1}},
       0},
      {"folder: a second expiry is content not found",
       "GET",
       "/api/v10/content/flix-list",
       205,
       2,
       [&] { return code(std::get<1>(folder(list, true))); },
       {{"/api/v10/content/flix-list", 2}, {"/api/v10/content/flix/personal", 1}},
       ErrorCodeServiceContentNotFound},
      {"folder: the walk fails",
       "POST",
       "/api/v10/content/flix/personal",
       437,
       1,
       [&] {
         failNext("GET", "/api/v10/content/flix-list", 205);
         return code(std::get<1>(folder(list, true)));
       },
       {{"/api/v10/content/flix-list", 1}, {"/api/v10/content/flix/personal", 1}},
       ErrorCodeServiceLoginFailed},
      {"search after a refused login",
       "GET",
       "/api/v10/content/flix/search/*",
       437,
       1,
       [&] { return code(std::get<1>(search("glacier", true))); },
       {{"/api/v10/content/flix/search/glacier", 2}, {"/api/v10/content/flix/personal", 1}},
       0},
      {"details after any error",
       "GET",
       "/api/v10/content/v-glacier/details",
       404,
       1,
       [&] { return code(std::get<1>(details(glacier, true))); },
       {{"/api/v10/content/v-glacier/details", 2}, {"/api/v10/content/flix/personal", 0}},
       0},
      {"browse",
       "POST",
       "/api/v10/content/flix/personal",
       205,
       1,
       [&] {
         ChannelManagerService::markExpired(*flix);
         return code(std::get<1>(browse({"Streamflix", "My list"}, "Glacier", true)));
       },
       {{"/api/v10/content/flix/personal", 2}},
       0},
      {"not every error qualifies",
       "GET",
       "/api/v10/content/flix-list",
       410,
       1,
       [&] { return code(std::get<1>(folder(list, true))); },
       {{"/api/v10/content/flix-list", 1}, {"/api/v10/content/flix/personal", 0}},
       ErrorCodeSDKVersionNotSupported},
  };
  for (const auto& c : cases) {
    backend.clearRequests();
    failNext(c.failingMethod, c.failingPath, c.status, c.times);
    EXPECT_EQ(c.call(), c.code) << c.what;
    for (const auto& [path, count] : c.requests)
      EXPECT_EQ(backend.requests("", path).size(), count) << c.what << " " << path;
    EXPECT_EQ(child(*flix, "My list"), list) << c.what << ": identities stay";
  }
}

}  // namespace
}  // namespace ztk::detail
