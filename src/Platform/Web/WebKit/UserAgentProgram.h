#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ztk::platform {

// The SDK's small program that prints the web engine's default user agent (what a new view
// reports) and ends. Setting up the engine for that in a host costs the host's main thread the
// engine's graphics set-up (the display's rendering driver, tens of milliseconds with software
// rendering); the program, which draws nothing, does without it in a process of its own.
struct UserAgentProgram {
  static constexpr const char* kFileName = "ztk-user-agent";
  // Beyond this, an answer is refused unread: a user agent is a line of about a hundred bytes.
  static constexpr std::size_t kMaximumAnswer = 2048;

  // The program beside the SDK's resources; none when it is not there as an executable
  // regular file.
  static std::optional<std::filesystem::path> locate();

  // Runs `program` with this process's environment and waits, at most `limit`, for its one
  // line. None when it cannot be started, fails, prints anything but one line of printable
  // text of at most kMaximumAnswer bytes, or has not answered and ended within the limit
  // (then it is killed). The program has always been reaped when this returns. Any thread.
  static std::optional<std::string> ask(const std::filesystem::path& program, std::chrono::milliseconds limit);
};

}  // namespace ztk::platform
