#include "Platform/Net/CurlEngine.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Guard.h"

namespace ztk::platform::detail_net {

struct CurlEngine::State {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::shared_ptr<CurlTransfer>> toAdd, toRemove;
  // Worker thread only.
  std::map<CURL*, std::shared_ptr<CurlTransfer>> active;

  void takeCommands() {
    std::vector<std::shared_ptr<CurlTransfer>> adding, removing;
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
    for (auto& transfer : adding) {
      if (!transfer->wanted()) continue;
      CURL* easy = transfer->easyHandle();
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        transfer->finished(CURLE_FAILED_INIT, false);
        continue;
      }
      active.emplace(easy, std::move(transfer));
    }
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
        if (!toAdd.empty() || !toRemove.empty()) continue;
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
    }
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
  std::thread([state = state_] { state->run(); }).detach();
}

void CurlEngine::add(std::shared_ptr<CurlTransfer> transfer) {
  {
    std::lock_guard lock(state_->mutex);
    state_->toAdd.push_back(std::move(transfer));
  }
  curl_multi_wakeup(state_->multi);
}

void CurlEngine::remove(std::shared_ptr<CurlTransfer> transfer) {
  {
    std::lock_guard lock(state_->mutex);
    state_->toRemove.push_back(std::move(transfer));
  }
  curl_multi_wakeup(state_->multi);
}

}  // namespace ztk::platform::detail_net
