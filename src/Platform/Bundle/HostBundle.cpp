#include "Platform/Bundle/HostBundle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>

#include "Platform/Codec/BoundedDecode.h"
#include "Platform/Codec/RegularFile.h"
#include "Platform/Log/Log.h"

namespace ztk::platform {
namespace {

// The line and column, both from 1, of the character at `offset` (from 0) of `text`.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lastBreak = before.rfind('\n');
  const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
  return {line, offset - lineStart + 1};
}

// The dictionary a host's file holds, or why it holds none. The file is the host's own, so
// a link to it is followed; anything but a regular file is refused without blocking on it.
std::variant<Json, std::string> readInfoDictionary(const std::filesystem::path& file) {
  const OpenedFile opened =
      openRegularFile(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, FinalLink::Followed);
  switch (opened.status) {
    case OpenedFile::Status::Opened:
      break;
    case OpenedFile::Status::Missing:
      return std::string("there is no such file");
    case OpenedFile::Status::NotRegular:
      return std::string("it is not a regular file");
    case OpenedFile::Status::Failed:
      return std::string("it cannot be opened: ") + std::strerror(opened.error);
  }
  std::string text;
  int error = 0;
  const BoundedReadResult read = readBounded(opened.fd, text, HostBundle::kMaxInfoDictionaryBytes, &error);
  ::close(opened.fd);
  if (read == BoundedReadResult::TooLarge) {
    return "it is larger than " + std::to_string(HostBundle::kMaxInfoDictionaryBytes) + " bytes";
  }
  if (read != BoundedReadResult::Read) return std::string("it cannot be read: ") + std::strerror(error);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::string("it is empty");

  const JsonExtent extent = measureJson(text);
  if (!extent.nestingWithin) return "it nests deeper than " + std::to_string(MaxDecodeDepth) + " levels";
  if (extent.values > HostBundle::kMaxInfoDictionaryValues) {
    return "it holds more than " + std::to_string(HostBundle::kMaxInfoDictionaryValues) + " values";
  }
  Json dictionary;
  try {
    dictionary = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // Only where the parser stopped (at or just past the offending token): its own message
    // quotes the text there, which may be a key or another secret.
    const auto [line, column] = lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1);
    return "it is not valid JSON: a syntax error at line " + std::to_string(line) + ", column " +
           std::to_string(column);
  } catch (const std::exception&) {
    return std::string("it is not valid JSON");
  }
  if (!dictionary.is_object()) return std::string("it holds a JSON ") + dictionary.type_name() + ", not an object";
  return dictionary;
}

std::optional<std::string> bundleIdentifier(const Json& info) {
  if (!info.is_object()) return std::nullopt;
  auto it = info.find("CFBundleIdentifier");
  if (it == info.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

HostBundle& HostBundle::shared() {
  static HostBundle* bundle = new HostBundle();  // never destroyed, like the other singletons
  return *bundle;
}

bool HostBundle::loadInfoDictionary(const std::filesystem::path& file) {
  auto read = readInfoDictionary(file);
  if (auto* dictionary = std::get_if<Json>(&read)) {
    setInfoDictionary(std::move(*dictionary));
    return true;
  }
  std::string problem = "The info dictionary '" + file.string() + "' was not loaded: " + std::get<std::string>(read);
  {
    std::lock_guard lock(mutex_);
    infoProblem_ = problem;
  }
  ZTK_LOG_WARN("{}", problem);
  return false;
}

std::optional<std::string> HostBundle::infoDictionaryProblem() const {
  std::lock_guard lock(mutex_);
  return infoProblem_;
}

void HostBundle::setInfoDictionary(Json dictionary) {
  std::optional<std::string> kept;
  {
    std::lock_guard lock(mutex_);
    info_ = dictionary.is_object() ? std::move(dictionary) : Json(nullptr);
    infoProblem_.reset();
    if (!stateIdentifierFixed_ || bundleIdentifier(info_) == stateIdentifier_) return;
    kept = stateIdentifier_ ? "'" + *stateIdentifier_ + "'" : std::string("its executable's name");
  }
  // Logged outside the lock: the log may reach the host's delegate.
  ZTK_LOG_WARN(
      "The host's bundle identifier changed after the SDK's stores were opened; this process keeps the state "
      "of {}. Give the info dictionary before the first Connect::shared()",
      *kept);
}

std::optional<std::string> HostBundle::stateIdentifier() {
  std::lock_guard lock(mutex_);
  if (!stateIdentifierFixed_) {
    stateIdentifierFixed_ = true;
    stateIdentifier_ = bundleIdentifier(info_);
  }
  return stateIdentifier_;
}

Json HostBundle::infoDictionary() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void HostBundle::setLocalizedStrings(std::map<std::string, std::string> strings) {
  std::lock_guard lock(mutex_);
  strings_ = std::move(strings);
}

std::string HostBundle::localizedString(const std::string& key, const std::string& defaultValue) const {
  std::lock_guard lock(mutex_);
  if (auto it = strings_.find(key); it != strings_.end()) return it->second;
  return defaultValue.empty() ? key : defaultValue;
}

}  // namespace ztk::platform
