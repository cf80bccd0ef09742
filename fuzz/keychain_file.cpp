// The file store's file and a Secret Service secret, as another process or a damaged disk may
// leave them: decoding never fails other than by refusing, what is read writes back to the
// same items, and the account records inside read and write without harm. A copy also goes
// through the store itself, which must move anything unreadable aside and go on.
#include <filesystem>
#include <fstream>

#include "Common/JsonConvert.h"
#include "FuzzInput.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "Services/Settings/AuthAccount.h"

namespace {

namespace fs = std::filesystem;
using namespace ztk;

const fs::path& scratch() {
  static const fs::path path = fuzz::scratchPath("keychain");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto contents = fuzz::text(data, size);

  if (auto items = platform::FileKeychain::decode(contents)) {
    auto again = platform::FileKeychain::decode(platform::FileKeychain::encode(*items));
    fuzz::require(again && *again == *items);
    for (const auto& item : *items) {
      if (!item.generic) continue;
      if (auto value = detail::JsonConvert::deserializeFromData(*item.generic)) {
        if (auto account = detail::AuthAccount::loadFromDictionary(*value)) (void)account->toJson();
      }
    }
  }
  (void)platform::SecretServiceKeychain::decodeSecret(contents);

  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  fs::create_directories(scratch());
  std::ofstream(scratch() / platform::FileKeychain::FileName, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
  platform::FileKeychain keychain(scratch());
  platform::KeychainQuery everything;
  everything.limit = platform::KeychainMatchLimit::All;
  std::vector<platform::KeychainItem> results;
  auto status = keychain.copyMatching(everything, results);
  fuzz::require(status == platform::KeychainStatus::Success || status == platform::KeychainStatus::ItemNotFound);
  platform::KeychainItem item;
  item.service = "fuzz";
  fuzz::require(keychain.add(item) != platform::KeychainStatus::Failure);
  return 0;
}
