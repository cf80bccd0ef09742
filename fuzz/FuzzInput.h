#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// Helpers shared by the fuzz targets. Each target defines LLVMFuzzerTestOneInput; libFuzzer
// drives it in the fuzz build, ReplayMain.cpp runs it over the committed corpus in every
// test build.
namespace ztk::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text before the first line break and the text after it (all of it when there is none).
inline std::pair<std::string_view, std::string_view> firstLine(std::string_view input) {
  auto end = input.find('\n');
  if (end == std::string_view::npos) return {std::string_view(), input};
  return {input.substr(0, end), input.substr(end + 1)};
}

// A path of this process for a target's files, "ztk-fuzz-<name>-<pid>": on a memory file
// system when there is one (the stores flush every write to disk), else in the temporary
// folder.
inline std::filesystem::path scratchPath(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("ztk-fuzz-" + name + "-" + std::to_string(::getpid()));
}

// A broken promise of the code under test: stops the run so that the input is kept.
inline void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace ztk::fuzz
