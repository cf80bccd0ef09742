#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ztk::platform {

// Status codes of the keychain operations. The numbers are the ones the SDK has always
// reported in its keychain exceptions, so log lines read the same on every platform.
enum class KeychainStatus : std::int32_t {
  Success = 0,
  DuplicateItem = -25299,  // add: an item with the same service, account and sync flag exists
  ItemNotFound = -25300,   // copy or delete: no item matches
  Failure = -25291,        // the store could not be read or written
};

// When an item may be read. Only one class exists on this platform; it is kept on the item
// so that a query that names it matches exactly the items stored with it.
enum class KeychainAccessible { AfterFirstUnlock };

using KeychainBytes = std::vector<std::uint8_t>;

// One generic-password item. An item is identified by service, account and the
// synchronizable flag: two items may share service and account when one is synchronizable.
//
// Tags are names kept beside the item that a query can ask for without the item's bytes
// being read, so that whether an item holds something is answered without reading or
// unlocking a secret. A store keeps them where they can be searched, but never so that
// whoever can search learns them (the Secret Service keeps only a keyed digest of each).
//
// An item is `tagged` when the store keeps its tags searchable. One that is not (stored
// before items carried tags or, in the Secret Service, under a key that is gone) is found by
// no tag, whatever its bytes hold, and its tags as read say nothing; an owner that knows what
// the tags stand for reads the item itself and stores it again. add() keeps the tags of a
// tagged item searchable where it can, and stores an item that is not tagged as one of before.
struct KeychainItem {
  std::string service;
  std::string account;
  std::optional<KeychainBytes> generic;  // free-form attribute bytes
  std::optional<KeychainBytes> data;     // the secret bytes
  bool synchronizable = false;
  KeychainAccessible accessible = KeychainAccessible::AfterFirstUnlock;
  std::set<std::string> tags;
  bool tagged = true;

  bool operator==(const KeychainItem&) const = default;
};

enum class KeychainMatchLimit { One, All };

// What copyMatching and remove look for. An attribute that is not given matches anything,
// except the synchronizable flag: a query without it matches only items that are not
// synchronizable, so a caller that wants synchronizable items must ask for them.
struct KeychainQuery {
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<bool> synchronizable;
  std::optional<KeychainAccessible> accessible;
  std::optional<std::string> tag;  // an item matches when it carries this tag, searchable
  bool tagged = false;             // when set, an item matches only when it is tagged
  KeychainMatchLimit limit = KeychainMatchLimit::One;
};

// Whether an item answers a query, by the rule above. Every back end matches by it.
bool keychainQueryMatches(const KeychainQuery& query, const KeychainItem& item);

// The key of an item as stored by KeychainPort::add: equal keys make a duplicate.
bool keychainSameIdentity(const KeychainItem& a, const KeychainItem& b);

// The device keychain's generic-password items. Implementations are safe to call from any
// thread; each call is complete when it returns.
class KeychainPort {
 public:
  virtual ~KeychainPort() = default;

  // Adds an item; DuplicateItem when one with the same identity exists.
  virtual KeychainStatus add(const KeychainItem& item) = 0;

  // Fills `results` with the matching items (one at most for limit One), in the store's
  // order; ItemNotFound and no results when nothing matches. The query's limit applies.
  virtual KeychainStatus copyMatching(const KeychainQuery& query, std::vector<KeychainItem>& results) = 0;

  // Deletes every matching item (the limit is ignored); ItemNotFound when none matched.
  virtual KeychainStatus remove(const KeychainQuery& query) = 0;

  // Whether an item matches, answered from what the store keeps beside the items' bytes:
  // no secret is read and nothing is unlocked, in one request to the store at most. Success
  // when one matches, ItemNotFound when none does, Failure when the store cannot be asked.
  virtual KeychainStatus exists(const KeychainQuery& query) = 0;

  // Names the items that match, asked as exists() asks: the same name while the same items
  // are there, another once one of them is deleted, saved again or added. Empty when none
  // matches; none when the store cannot be asked or names no items.
  virtual std::optional<std::string> matchingItems(const KeychainQuery&) { return std::nullopt; }

  // For a query with a tag: whether the items that match it but for the tag carry their tags
  // in the form the store kept them in before (the Secret Service's plain digests, from
  // before its tags were keyed), and then whether one of them has the tag; none when no such
  // item carries tags of before, or the store kept them in no other form. Answered as
  // exists() is, from what the store keeps beside the items' bytes: such items are found by
  // their tags of before until they are saved again.
  virtual std::optional<bool> hasTagOfBefore(const KeychainQuery&) { return std::nullopt; }

  // Names the form in which the store keeps tags searchable now: an item found tagged under
  // one name stays so while the name stays the same, and the name changes when such items
  // can no longer be found by their tags (the Secret Service's key was lost or replaced).
  // None while no item can be tagged at all. Asks the store nothing. Stores that keep the
  // tags as they are have one fixed name.
  virtual std::optional<std::string> tagGeneration() { return std::string(); }

  // The generation in which add() tags an item now: tagGeneration(), after making what that
  // needs when there is none yet (the Secret Service's key, under the hold across processes,
  // which outside exclusively() is taken only when no other process holds it, never waited
  // for). None when nothing can be tagged now: an item saved then is stored as not tagged, so
  // that saving one again to tag it would only rewrite it. Asks the store nothing.
  virtual std::optional<std::string> tagGenerationForWriting() { return tagGeneration(); }

  // Forgets what makes the tags searchable (the Secret Service's key), so that nothing stored
  // with it can be matched to its tags any more: the items stored before are not tagged
  // afterwards. Nothing else changes.
  virtual void forgetTagKey() {}

  // Runs `body`, whose calls to this store make one read-modify-write step, while no other
  // process or thread using a store of the same user changes it. The calls may nest. A store
  // that no other process shares only runs `body`. What `body` throws passes through, after
  // the hold is released.
  virtual void exclusively(const std::function<void()>& body) { body(); }
};

// The keychain of this host application in this user session: the Secret Service when one
// answers on the session bus, otherwise the application's file store under the user's data
// directory. Chosen once per process.
std::shared_ptr<KeychainPort> defaultKeychain();

}  // namespace ztk::platform
