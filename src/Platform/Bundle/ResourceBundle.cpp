#include "Platform/Bundle/ResourceBundle.h"

#include <dlfcn.h>
#include <errno.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "Platform/Bundle/PrivateFolder.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

namespace fs = std::filesystem;

namespace {

// A plain file name: not empty, no directory part, not "." or "..".
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> locateSdkResources() {
  std::error_code ec;
  Dl_info info{};
  // Any symbol of the SDK names the file that holds its code: the shared library, or a
  // program that links the SDK statically.
  if (dladdr(reinterpret_cast<void*>(&ResourceBundle::sdk), &info) != 0 && info.dli_fname != nullptr) {
    fs::path library(info.dli_fname);
    // A program started by a relative path is named relatively: the C library names the
    // program by its first argument, which for a program found on PATH through a link is the
    // link's name, not its file's. The kernel knows its real place. Any other relative name
    // would be resolved against the working directory, which is never a source of resources.
    if (!library.is_absolute()) {
      const fs::path program = fs::read_symlink("/proc/self/exe", ec);
      const bool isProgram = program_invocation_name && std::string_view(info.dli_fname) == program_invocation_name;
      if (!ec && (isProgram || program.filename() == library.filename())) library = program;
    }
    if (library.is_absolute()) {
      const fs::path candidate = fs::canonical(library, ec).parent_path() / kSdkPrivateFolder / "Resources";
      if (!ec && fs::is_directory(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

ResourceBundle::ResourceBundle(fs::path directory) : directory_(std::move(directory)) {}

const ResourceBundle* ResourceBundle::sdk() {
  // Never destroyed: resources may be read by threads that outlive static destruction.
  static const ResourceBundle* bundle = [] {
    auto directory = locateSdkResources();
    return directory ? new ResourceBundle(*directory) : nullptr;
  }();
  return bundle;
}

std::optional<fs::path> ResourceBundle::pathForResource(std::string_view name, std::string_view type) const {
  std::string fileName(name);
  if (!type.empty()) fileName.append(".").append(type);
  if (!isPlainName(name) || !isPlainName(fileName)) return std::nullopt;
  std::error_code ec;
  fs::path path = directory_ / fileName;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::vector<std::uint8_t>> ResourceBundle::loadData(std::string_view name, std::string_view type) const {
  auto path = pathForResource(name, type);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> ResourceBundle::loadText(std::string_view name, std::string_view type) const {
  auto bytes = loadData(name, type);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

std::shared_ptr<const Image> ResourceBundle::loadImage(std::string_view fileName) const {
  auto bytes = loadData(fileName, {});
  if (!bytes) return nullptr;
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes->size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes->begin());
  };
  Image::Format format;
  if (bytes->size() >= sizeof png && std::equal(std::begin(png), std::end(png), bytes->begin())) {
    format = Image::Format::Png;
  } else if (startsWith({0xff, 0xd8, 0xff})) {
    format = Image::Format::Jpeg;
  } else {
    return nullptr;
  }
  return std::make_shared<const Image>(Image{std::string(fileName), format, std::move(*bytes)});
}

const std::map<std::string, std::string, std::less<>>& ResourceBundle::strings() const {
  std::call_once(stringsOnce_, [this] {
    auto text = loadText("Localizable", "json");
    if (!text) return;
    Json table = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!table.is_object()) return;
    for (const auto& [key, value] : table.items()) {
      if (value.is_string()) strings_.emplace(key, value.get<std::string>());
    }
  });
  return strings_;
}

std::string ResourceBundle::localizedString(std::string_view key, std::string_view defaultValue) const {
  const auto& table = strings();
  if (auto it = table.find(key); it != table.end()) return it->second;
  return std::string(defaultValue.empty() ? key : defaultValue);
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    std::uint32_t codePoint;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      length = 2;
      codePoint = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3;
      codePoint = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3f);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace ztk::platform
