#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchQueue.h"

namespace ztk::platform::detail_net {

// One transfer the engine drives: an easy handle and what to do when it ends. The engine
// calls every member on its worker thread.
class CurlTransfer {
 public:
  virtual ~CurlTransfer() = default;
  virtual CURL* easyHandle() = 0;
  // Whether the transfer should still run; checked before the handle joins the multi handle.
  virtual bool wanted() const = 0;
  // The moment after which the transfer fails as timed out. It may move later as data
  // moves, never earlier than what it said when the transfer was added.
  virtual std::chrono::steady_clock::time_point deadline() const = 0;
  // The handle has left the multi handle: with libcurl's result, or timedOut.
  virtual void finished(CURLcode result, bool timedOut) = 0;
};

// The one libcurl multi handle and the worker threads that run it for every URL session:
// one at a time, the other standing by to take over should the first take long over completions.
// add() and remove() may be called from any thread, also from inside finished().
//
// The engine's threads are inside libcurl only in short steps (one socket's events, one new
// transfer joining), and a process that exits stops them between two steps for good: the
// TLS library's exit handler then frees nothing that a transfer still uses, and the threads
// themselves never end (their own thread-exit clean-up would race that handler).
class CurlEngine {
 public:
  // Idle connections kept for reuse, over every session: more than the SDK's own calls
  // keep in flight at once (a few REST calls, five image fetches, telemetry exports).
  static constexpr long kMaximumIdleConnections = 32;

  static CurlEngine& shared();
  // True on the engine's own threads (inside finished(), for one).
  static bool isEngineThread();

  // An easy handle at libcurl's defaults: one that an earlier transfer gave back, reset, or a
  // new one; null when none can be made. A reused handle saves its set-up, which a small
  // request on a kept plain-http connection otherwise spends much of its time on.
  static CURL* takeHandle();
  // Gives back a handle that is in no multi handle, for a later transfer. It is reset at
  // once: no option, header list, callback or pointer of its last transfer is left on it.
  // Beyond a few idle handles it is cleaned up instead.
  static void giveBack(CURL* easy);

  void add(std::shared_ptr<CurlTransfer> transfer);
  // Takes the transfer out without calling finished(); does nothing when it is not running.
  void remove(std::shared_ptr<CurlTransfer> transfer);

  // Posts `task` to `queue`; from inside finished() the engine may instead run it itself as
  // that queue's next task (see DispatchQueue::runHereIfIdle), with its other thread standing
  // by to take over the transfers should the task take long, which saves waking a worker.
  // Either way the task runs on the queue, never inside this call.
  static void deliver(const std::shared_ptr<DispatchQueue>& queue, Task task);

  // Brackets a call from the engine's thread into code that may take long or never return
  // (a completion, a cookie store): for its duration the engine is outside libcurl, so a
  // process may exit meanwhile; should it have, the thread stays parked when the call
  // returns instead of going back into libcurl. Does nothing on other threads.
  class OutsideCall {
   public:
    OutsideCall();
    ~OutsideCall();
    OutsideCall(const OutsideCall&) = delete;
    OutsideCall& operator=(const OutsideCall&) = delete;

   private:
    bool left_;
  };

 private:
  CurlEngine();
  struct State;
  State* state_;  // lives for the process
};

}  // namespace ztk::platform::detail_net
