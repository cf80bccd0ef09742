// A host's info dictionary file, as a host may ship it or a damaged disk leave it: reading it
// within its bounds either loads exactly the object the file holds, or leaves the dictionary
// as it was and keeps one reason naming the file.
#include <filesystem>
#include <fstream>

#include "FuzzInput.h"
#include "Platform/Bundle/HostBundle.h"

namespace {

namespace fs = std::filesystem;
using namespace ztk;

const fs::path& file() {
  static const fs::path path = fuzz::scratchPath("info");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto contents = fuzz::text(data, size);
  std::ofstream(file(), std::ios::binary | std::ios::trunc)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));

  platform::HostBundle bundle;
  const Json before{{"CFBundleIdentifier", "org.example.fuzz"}};
  bundle.setInfoDictionary(before);
  if (bundle.loadInfoDictionary(file())) {
    const Json loaded = bundle.infoDictionary();
    fuzz::require(loaded.is_object());
    fuzz::require(loaded == Json::parse(contents));
    fuzz::require(!bundle.infoDictionaryProblem());
  } else {
    fuzz::require(bundle.infoDictionary() == before);
    const auto problem = bundle.infoDictionaryProblem();
    fuzz::require(problem && problem->starts_with("The info dictionary '" + file().string() + "' was not loaded: "));
  }
  std::error_code ignored;
  fs::remove(file(), ignored);
  return 0;
}
