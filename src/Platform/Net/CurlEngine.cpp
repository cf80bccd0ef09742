#include "Platform/Net/CurlEngine.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Guard.h"

namespace ztk::platform::detail_net {

namespace {
thread_local bool onEngineThread = false;
}  // namespace

struct CurlEngine::State {
  CURLM* multi = nullptr;
  // Written to wake the engine from its poll; -1 when the system has none (then libcurl's
  // own wake-up serves).
  int wakeFd = -1;

  std::mutex mutex;
  std::vector<std::shared_ptr<CurlTransfer>> toAdd, toRemove;
  // True while the engine polls, or is about to, with no command pending: only then does a
  // command need to wake it, and only the first one does.
  bool sleeping = false;
  // Set when the process exits; the engine then leaves libcurl alone for good.
  bool stopping = false;
  bool stopped = false;
  std::condition_variable stoppedChanged;

  // Engine thread only.
  std::map<CURL*, std::shared_ptr<CurlTransfer>> active;
  std::vector<std::shared_ptr<CurlTransfer>> adding, removing;  // kept for their capacity

  void wake() {
    if (wakeFd >= 0) {
      const std::uint64_t one = 1;
      // A full counter (never, in practice) still leaves the engine readable, so awake.
      [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof(one));
    } else {
      curl_multi_wakeup(multi);
    }
  }

  // Queues a command; wakes the engine when it sleeps and the caller is not the engine.
  void command(std::vector<std::shared_ptr<CurlTransfer>> State::*list, std::shared_ptr<CurlTransfer> transfer) {
    bool wakeUp = false;
    {
      std::lock_guard lock(mutex);
      (this->*list).push_back(std::move(transfer));
      wakeUp = sleeping && !onEngineThread;
      if (wakeUp) sleeping = false;
    }
    if (wakeUp) wake();
  }

  void takeCommands() {
    {
      std::lock_guard lock(mutex);
      adding.swap(toAdd);
      removing.swap(toRemove);
    }
    for (auto& transfer : removing) {
      auto it = active.find(transfer->easyHandle());
      if (it == active.end() || it->second != transfer) continue;
      curl_multi_remove_handle(multi, it->first);
      active.erase(it);
    }
    removing.clear();
    for (auto& transfer : adding) {
      if (!transfer->wanted()) continue;
      CURL* easy = transfer->easyHandle();
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        transfer->finished(CURLE_FAILED_INIT, false);
        continue;
      }
      active.emplace(easy, std::move(transfer));
    }
    adding.clear();
  }

  void finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, easy);
      auto it = active.find(easy);
      if (it == active.end()) continue;
      auto transfer = std::move(it->second);
      active.erase(it);
      transfer->finished(result, false);
    }
  }

  // Fails the transfers whose deadline has passed; returns the time until the next one.
  std::chrono::milliseconds expire() {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<CurlTransfer>> expired;
    auto next = std::chrono::milliseconds(1000);
    for (auto& [easy, transfer] : active) {
      auto deadline = transfer->deadline();
      if (deadline <= now) {
        expired.push_back(transfer);
      } else {
        next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      }
    }
    for (auto& transfer : expired) {
      curl_multi_remove_handle(multi, transfer->easyHandle());
      active.erase(transfer->easyHandle());
      transfer->finished(CURLE_OPERATION_TIMEDOUT, true);
    }
    return next;
  }

  void run() {
    onEngineThread = true;
    for (;;) {
      auto wait = std::chrono::milliseconds(1);
      // The thread serves every session for the life of the process: nothing may end it.
      runGuarded("the URL session engine", [&] {
        takeCommands();
        int running = 0;
        curl_multi_perform(multi, &running);
        finishDone();
        wait = expire();
      });
      {
        std::lock_guard lock(mutex);
        if (stopping) {
          stopped = true;
          stoppedChanged.notify_all();
          return;
        }
        // Completions run above may have queued commands of their own.
        if (!toAdd.empty() || !toRemove.empty()) continue;
        sleeping = true;
      }
      curl_waitfd extra{wakeFd, CURL_WAIT_POLLIN, 0};
      curl_multi_poll(multi, wakeFd >= 0 ? &extra : nullptr, wakeFd >= 0 ? 1 : 0,
                      static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
      if (extra.revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wakeFd, &count, sizeof(count));
      }
      std::lock_guard lock(mutex);
      sleeping = false;
    }
  }

  // At exit the libraries' own exit handlers free what a transfer in the middle of a TLS
  // exchange still uses (OpenSSL's state, for one), so the engine stops first: it finishes
  // the round it is in and never touches libcurl again. The wait is bounded, for an engine
  // held up in a completion; it is skipped when the engine itself calls exit().
  void stopForExit() {
    if (onEngineThread) return;
    std::unique_lock lock(mutex);
    stopping = true;
    lock.unlock();
    wake();
    lock.lock();
    stoppedChanged.wait_for(lock, std::chrono::seconds(2), [&] { return stopped; });
  }
};

CurlEngine& CurlEngine::shared() {
  // Made once and kept for the process: its thread runs until the process exits.
  static CurlEngine* engine = new CurlEngine();
  return *engine;
}

CurlEngine::CurlEngine() : state_(new State()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  state_->multi = curl_multi_init();
  state_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Idle connections are kept for reuse up to this many; without a fixed size libcurl
  // sizes its cache by the transfers running at the moment, so connections close as
  // transfers end and requests that follow have to open new ones.
  curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, kMaximumIdleConnections);
  std::thread([state = state_] { state->run(); }).detach();
  // Registered after libcurl (and the TLS library under it) set up their exit handlers,
  // so it runs before them.
  static State* const exiting = state_;
  std::atexit([] { exiting->stopForExit(); });
}

bool CurlEngine::isEngineThread() { return onEngineThread; }

void CurlEngine::add(std::shared_ptr<CurlTransfer> transfer) { state_->command(&State::toAdd, std::move(transfer)); }

void CurlEngine::remove(std::shared_ptr<CurlTransfer> transfer) {
  state_->command(&State::toRemove, std::move(transfer));
}

}  // namespace ztk::platform::detail_net
