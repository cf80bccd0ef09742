// A user-defaults file as another process or a damaged disk may leave it: decoding refuses or
// gives an object that writes back without harm, and the store over such a file reads every
// key by its rules, takes a change and writes the file again.
#include <filesystem>
#include <fstream>

#include "FuzzInput.h"
#include "Platform/Store/UserDefaults.h"

namespace {

namespace fs = std::filesystem;
using namespace ztk;

const fs::path& scratch() {
  static const fs::path path = fuzz::scratchPath("defaults");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto contents = fuzz::text(data, size);
  auto values = platform::UserDefaults::decode(contents);
  if (values) {
    fuzz::require(values->is_object());
    (void)values->dump(2, ' ', false, Json::error_handler_t::replace);
  }

  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  fs::create_directories(scratch());
  std::ofstream(scratch() / platform::UserDefaults::FileName, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
  platform::UserDefaults defaults(scratch());
  if (values) {
    for (const auto& entry : values->items()) {
      (void)defaults.stringValue(entry.key());
      (void)defaults.boolValue(entry.key());
      (void)defaults.integerValue(entry.key());
    }
  }
  defaults.setString("ztk.UDID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  fuzz::require(defaults.synchronize());
  fuzz::require(platform::UserDefaults(scratch()).stringValue("ztk.UDID") == "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  return 0;
}
