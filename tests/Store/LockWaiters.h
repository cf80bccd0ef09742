#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace ztk::test {

// How many lock requests on `file` wait: the kernel lists each blocked one in /proc/locks
// with "->" before it.
inline std::size_t lockWaitersFor(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::size_t waiting = 0;
  for (std::string line; std::getline(locks, line);) {
    waiting += line.find("->") != std::string::npos && line.find(inode) != std::string::npos;
  }
  return waiting;
}

// Turns until `count` requests wait for the lock on `file`, or `giveUp` holds (the waiters
// cannot come any more), or 20 seconds passed; answers whether they came. The limit keeps a
// change that takes no lock from hanging the test: it is no measure of speed.
inline bool awaitLockWaiters(
    const std::filesystem::path& file, std::size_t count, const std::function<bool()>& giveUp = [] { return false; }) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (lockWaitersFor(file) >= count) return true;
    if (giveUp()) return false;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace ztk::test
