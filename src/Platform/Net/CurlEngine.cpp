#include "Platform/Net/CurlEngine.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Guard.h"

namespace ztk::platform::detail_net {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool onEngineThread = false;
// True while the engine's thread holds the exit gate (see State::gate).
thread_local bool holdsGate = false;

// New transfers join the multi handle one at a time, each taking its first step at once
// (sending on a kept connection, or starting a new one), until a round has spent this long
// on them; the rest join in the next round, after the events that came meanwhile. A new
// connection's set-up is the longest step libcurl takes (a TLS handshake that loads a CA
// bundle, for one), so a round never holds more than one beyond this.
constexpr auto kJoiningPerRound = std::chrono::milliseconds(2);
constexpr int kEventsPerWait = 64;

// Before it sleeps, the engine polls for a while: on a fast link the answer (or the next
// request of a caller that has just been given an answer) comes sooner than a sleeping
// thread wakes up, which is what a request on loopback costs otherwise. It stops polling
// after a few polls in a row that saw nothing, until a sleep ends that quickly again.
constexpr auto kPollingBeforeSleep = std::chrono::microseconds(200);
constexpr int kFruitlessPollsBeforeSleepingAtOnce = 4;

// While the engine's thread runs completions, the transfers wait for it this long at most;
// then the other thread takes them over (see State::leaveRole). libcurl's own timers count
// in such steps, and a round trip over a network takes longer.
constexpr auto kOutsideGrace = std::chrono::milliseconds(1);

// Tries `attempt` until it succeeds or kPollingBeforeSleep has passed; between tries, other
// threads ready to run on this processor (the caller, the peer) may go first. Whether it
// succeeded.
template <class Attempt>
bool tryForAWhile(Attempt attempt) {
  for (const auto until = Clock::now() + kPollingBeforeSleep;;) {
    if (attempt()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

// `due` as the monotonic clock's time, for a timer file descriptor (steady_clock is that clock).
itimerspec timerAt(Clock::time_point due) {
  const auto since = std::max(due.time_since_epoch(), Clock::duration(1));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  itimerspec timer{};
  timer.it_value.tv_sec = static_cast<time_t>(seconds.count());
  timer.it_value.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  return timer;
}

// Milliseconds from `now` until `due`, rounded up, for a wait; -1 (no limit) for none.
int millisecondsUntil(Clock::time_point now, std::optional<Clock::time_point> due) {
  if (!due) return -1;
  if (*due <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  return static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000));
}

}  // namespace

struct CurlEngine::State {
  CURLM* multi = nullptr;
  int epollFd = -1;
  // Written to wake the engine from its wait.
  int wakeFd = -1;
  bool usable = false;

  std::mutex mutex;
  std::vector<std::shared_ptr<CurlTransfer>> toAdd, toRemove;
  // Mirrors "a command is queued", for the engine to watch while it polls.
  std::atomic<bool> commandsQueued{false};
  // True while the engine waits, or is about to, with no command pending: only then does a
  // command need to wake it, and only the first one does.
  bool sleeping = false;

  // The exit gate: held by the engine's thread whenever it may call into libcurl, left
  // while it waits for events and during calls out of the engine. The exit handler takes it
  // and never gives it back.
  std::mutex gate;
  std::atomic<bool> stopping{false};

  // The engine's role: its holder runs the rounds; the other thread stands by, counted in
  // standingBy. The holder leaves the role to run completions and takes it back after them;
  // the thread standing by takes it over when the holder has been out for kOutsideGrace.
  std::mutex role;
  std::atomic<int> standingBy{0};
  // When the holder last left the role, while it is out; zero while the role is held.
  std::atomic<Clock::rep> outsideSince{0};
  // The thread standing by sleeps reading this timer. Setting a timer is a system call that
  // costs microseconds on a virtual machine, so a holder that leaves sets it only when it is
  // not set already: then it may go off sooner than kOutsideGrace after this leave, and the
  // thread standing by sets it again for the rest. Completions that return sooner wake no
  // thread; a steady stream of them, one thread's wake-up per kOutsideGrace at most.
  int graceTimer = -1;
  std::mutex timerMutex;
  Clock::time_point graceTimerDue;  // under timerMutex: when the timer goes off, if later than now

  // Engine role only.
  struct Delivery {
    std::shared_ptr<DispatchQueue> queue;
    Task task;
  };
  std::vector<Delivery> deliveries;  // completions for queues, gathered in a round
  std::map<CURL*, std::shared_ptr<CurlTransfer>> active;
  std::vector<std::shared_ptr<CurlTransfer>> adding, removing;  // kept for their capacity
  std::deque<std::shared_ptr<CurlTransfer>> waitingToJoin;
  std::optional<Clock::time_point> timerDue;  // libcurl's own timer
  int fruitlessPolls = 0;
  // No active transfer's deadline comes before this.
  Clock::time_point nextExpiry = Clock::time_point::max();

  void wake() {
    const std::uint64_t one = 1;
    // A full counter (never, in practice) still leaves the engine readable, so awake.
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof(one));
  }

  // Queues a command; wakes the engine when it sleeps (then the caller is some other thread,
  // the engine's other thread included).
  void command(std::vector<std::shared_ptr<CurlTransfer>> State::*list, std::shared_ptr<CurlTransfer> transfer) {
    bool wakeUp = false;
    {
      std::lock_guard lock(mutex);
      (this->*list).push_back(std::move(transfer));
      commandsQueued.store(true, std::memory_order_release);
      wakeUp = sleeping;
      sleeping = false;
    }
    if (wakeUp) wake();
  }

  // The thread never ends: were it to, its thread-exit handlers (the TLS library's among
  // them) would run while the process's exit handlers free the same state.
  [[noreturn]] void park() {
    holdsGate = false;
    gate.unlock();
    std::mutex never;
    std::condition_variable forever;
    std::unique_lock lock(never);
    for (;;) forever.wait(lock);
  }

  void leaveGate() {
    holdsGate = false;
    gate.unlock();
  }

  // Blocks for good once the process exits.
  void enterGate() {
    gate.lock();
    holdsGate = true;
    if (stopping.load()) park();
  }

  void checkpoint() {
    if (stopping.load()) park();
  }

  // Runs at exit, before the TLS library's own exit handler: waits until the engine is out
  // of libcurl (at most one short step) and keeps it out.
  void stopForExit() {
    stopping = true;
    // exit() called from inside an engine step (never done by the SDK): that step does
    // not come back, so nothing runs in libcurl anyway.
    if (holdsGate) return;
    gate.lock();
  }

  static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void* known) {
    auto* state = static_cast<State*>(self);
    if (what == CURL_POLL_REMOVE) {
      if (known) {
        ::epoll_ctl(state->epollFd, EPOLL_CTL_DEL, socket, nullptr);
        curl_multi_assign(state->multi, socket, nullptr);
      }
      return 0;
    }
    epoll_event event{};
    event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    event.data.fd = socket;
    int op = known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(state->epollFd, op, socket, &event) != 0) {
      // The socket was closed and its number reused, or is still listed from before.
      op = op == EPOLL_CTL_MOD ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
      ::epoll_ctl(state->epollFd, op, socket, &event);
    }
    if (!known) curl_multi_assign(state->multi, socket, state);
    return 0;
  }

  static int onTimer(CURLM*, long milliseconds, void* self) {
    auto* state = static_cast<State*>(self);
    if (milliseconds < 0) {
      state->timerDue.reset();
    } else {
      state->timerDue = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    return 0;
  }

  void takeCommands() {
    {
      std::lock_guard lock(mutex);
      adding.swap(toAdd);
      removing.swap(toRemove);
      commandsQueued.store(false, std::memory_order_relaxed);
    }
    for (auto& transfer : removing) {
      auto it = active.find(transfer->easyHandle());
      if (it == active.end() || it->second != transfer) continue;
      curl_multi_remove_handle(multi, it->first);
      active.erase(it);
    }
    removing.clear();
    // One waiting to join that is removed meanwhile is no longer wanted, and skipped.
    for (auto& transfer : adding) waitingToJoin.push_back(std::move(transfer));
    adding.clear();
  }

  void join() {
    const auto started = Clock::now();
    while (!waitingToJoin.empty() && Clock::now() - started < kJoiningPerRound) {
      auto transfer = std::move(waitingToJoin.front());
      waitingToJoin.pop_front();
      if (!transfer->wanted()) continue;
      CURL* easy = transfer->easyHandle();
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        transfer->finished(CURLE_FAILED_INIT, false);
        continue;
      }
      nextExpiry = std::min(nextExpiry, transfer->deadline());
      active.emplace(easy, std::move(transfer));
      act(CURL_SOCKET_TIMEOUT, 0);
      checkpoint();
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

  void act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi, socket, events, &running);
    finishDone();
  }

  // Fails the transfers whose deadline has passed, once the earliest one may have.
  void expire() {
    auto now = Clock::now();
    if (now < nextExpiry) return;
    std::vector<std::shared_ptr<CurlTransfer>> expired;
    nextExpiry = Clock::time_point::max();
    for (auto& [easy, transfer] : active) {
      auto deadline = transfer->deadline();
      if (deadline <= now) {
        expired.push_back(transfer);
      } else {
        nextExpiry = std::min(nextExpiry, deadline);
      }
    }
    for (auto& transfer : expired) {
      curl_multi_remove_handle(multi, transfer->easyHandle());
      active.erase(transfer->easyHandle());
      transfer->finished(CURLE_OPERATION_TIMEDOUT, true);
      checkpoint();
    }
  }

  // One round: commands, a transfer joining, libcurl's timer, deadlines, then a wait for
  // events and the events.
  void round() {
    takeCommands();
    join();
    // The timer stays as it is until libcurl sets it anew: it does so only when its next
    // timeout changes, which a timeout that comes a little early does not do.
    if (timerDue && *timerDue <= Clock::now()) {
      act(CURL_SOCKET_TIMEOUT, 0);
      checkpoint();
    }
    expire();
    // Completions gathered so far are delivered before the engine waits.
    if (!deliveries.empty()) return;

    auto now = Clock::now();
    std::optional<Clock::time_point> due = timerDue;
    if (nextExpiry != Clock::time_point::max()) due = due ? std::min(*due, nextExpiry) : nextExpiry;
    int timeout = waitingToJoin.empty() ? millisecondsUntil(now, due) : 0;
    epoll_event events[kEventsPerWait];
    // Completions run above may have queued commands of their own.
    if (commandsQueued.load(std::memory_order_acquire)) timeout = 0;
    int count = timeout != 0 && fruitlessPolls < kFruitlessPollsBeforeSleepingAtOnce ? poll(events) : 0;
    if (count == 0 && !commandsQueued.load(std::memory_order_acquire)) count = sleep(events, timeout);
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wakeFd) {
        std::uint64_t value = 0;
        [[maybe_unused]] auto read = ::read(wakeFd, &value, sizeof(value));
        continue;
      }
      const std::uint32_t seen = events[i].events;
      int flags = 0;
      if (seen & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) flags |= CURL_CSELECT_IN;
      if (seen & EPOLLOUT) flags |= CURL_CSELECT_OUT;
      if (seen & EPOLLERR) flags |= CURL_CSELECT_ERR;
      act(fd, flags);
      checkpoint();
    }
  }

  // Polls for events and commands for a short while, outside the gate; returns the events.
  int poll(epoll_event* events) {
    leaveGate();
    int count = 0;
    bool commanded = false;
    tryForAWhile([&] {
      count = ::epoll_wait(epollFd, events, kEventsPerWait, 0);
      commanded = commandsQueued.load(std::memory_order_acquire);
      return count > 0 || commanded || stopping.load(std::memory_order_relaxed);
    });
    enterGate();
    fruitlessPolls = count > 0 || commanded ? 0 : fruitlessPolls + 1;
    return count;
  }

  // Waits for events or a command, at most `timeout` milliseconds (-1: no limit), outside
  // the gate; returns the events.
  int sleep(epoll_event* events, int timeout) {
    bool slept = false;
    {
      std::lock_guard lock(mutex);
      if (!toAdd.empty() || !toRemove.empty()) {
        timeout = 0;
      } else if (timeout != 0) {
        sleeping = slept = true;
      }
    }
    leaveGate();
    const auto started = Clock::now();
    int count = ::epoll_wait(epollFd, events, kEventsPerWait, timeout);
    // A sleep that ended this soon says polling would have paid.
    if (count > 0 && Clock::now() - started < kPollingBeforeSleep) fruitlessPolls = 0;
    enterGate();
    if (slept) {
      std::lock_guard lock(mutex);
      sleeping = false;
    }
    return count;
  }

  // Leaves the role and runs the round's completions on their queues here, then takes the
  // role back, unless the thread standing by has taken it over meanwhile (see leaveRole).
  // With no thread standing by (it is running a completion that has not returned yet) the
  // completions are posted instead, so that the transfers never wait for a completion
  // longer than kOutsideGrace.
  void deliverGathered() {
    if (deliveries.empty()) return;
    std::vector<Delivery> batch;
    batch.swap(deliveries);
    const bool handOver = standingBy.load() > 0;
    if (handOver) leaveRole();
    for (auto& delivery : batch) {
      runGuarded("a URL session completion's delivery", [&] {
        if (!handOver || !delivery.queue->runHereIfIdle(delivery.task)) delivery.queue->post(std::move(delivery.task));
      });
    }
    if (handOver) takeRole();
  }

  // Leaves the role and the gate. Should this thread not be back within kOutsideGrace, the
  // thread standing by takes the role over then. Handing the role over at once instead
  // costs a wake-up of that thread for each round of completions, and the new holder's
  // polling then competes for a processor with the completion, its caller and the peer.
  void leaveRole() {
    const auto now = Clock::now();
    outsideSince.store(now.time_since_epoch().count(), std::memory_order_release);
    setGraceTimer(now + kOutsideGrace, /*onlyWhenUnset=*/true);
    leaveGate();
    role.unlock();
  }

  void setGraceTimer(Clock::time_point due, bool onlyWhenUnset) {
    std::lock_guard lock(timerMutex);
    if (onlyWhenUnset && graceTimerDue > Clock::now()) return;
    const itimerspec at = timerAt(due);
    ::timerfd_settime(graceTimer, TFD_TIMER_ABSTIME, &at, nullptr);
    graceTimerDue = due;
  }

  // Takes the role: at once when it is free, else once its holder has left it for
  // kOutsideGrace. The timer is not cleared when the holder comes back in time: it then
  // ends one wait in vain.
  void takeRole() {
    ++standingBy;
    while (!role.try_lock()) waitOutTheGrace();
    outsideSince.store(0, std::memory_order_relaxed);
    --standingBy;
    enterGate();
  }

  // Returns once the holder has been out of the role for kOutsideGrace (or has just come
  // back, which the caller's attempt on the role then finds).
  void waitOutTheGrace() {
    for (;;) {
      std::uint64_t expirations = 0;
      [[maybe_unused]] auto read = ::read(graceTimer, &expirations, sizeof(expirations));
      const auto since = outsideSince.load(std::memory_order_acquire);
      // The holder is in: its next leave sets the timer, which has gone off.
      if (since == 0) continue;
      // The timer was set for an earlier leave: it is set again for this one's grace.
      const auto due = Clock::time_point(Clock::duration(since)) + kOutsideGrace;
      if (due <= Clock::now()) return;
      setGraceTimer(due, /*onlyWhenUnset=*/false);
    }
  }

  void run() {
    onEngineThread = true;
    takeRole();
    // The threads serve every session for the life of the process: nothing may end them.
    // Each round leaves the role and the gate held, also when it throws.
    for (;;) {
      runGuarded("the URL session engine", [&] { round(); });
      deliverGathered();
    }
  }
};

CurlEngine& CurlEngine::shared() {
  // Made once and kept for the process: its thread runs until the process exits.
  static CurlEngine* engine = new CurlEngine();
  return *engine;
}

CurlEngine::CurlEngine() : state_(new State()) {
  // Sets up the TLS library too, which registers its exit handler now: the one below,
  // registered later, runs before it.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  state_->multi = curl_multi_init();
  state_->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  state_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Blocking: the thread standing by sleeps in its read.
  state_->graceTimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.fd = state_->wakeFd;
  state_->usable = state_->multi && state_->epollFd >= 0 && state_->wakeFd >= 0 && state_->graceTimer >= 0 &&
                   ::epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, state_->wakeFd, &wakeEvent) == 0;
  if (!state_->usable) return;
  curl_multi_setopt(state_->multi, CURLMOPT_SOCKETFUNCTION, &State::onSocket);
  curl_multi_setopt(state_->multi, CURLMOPT_SOCKETDATA, state_);
  curl_multi_setopt(state_->multi, CURLMOPT_TIMERFUNCTION, &State::onTimer);
  curl_multi_setopt(state_->multi, CURLMOPT_TIMERDATA, state_);
  // Idle connections are kept for reuse up to this many; without a fixed size libcurl
  // sizes its cache by the transfers running at the moment, so connections close as
  // transfers end and requests that follow have to open new ones.
  curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, kMaximumIdleConnections);
  for (int i = 0; i < 2; ++i) std::thread([state = state_] { state->run(); }).detach();
  static State* const exiting = state_;
  std::atexit([] { exiting->stopForExit(); });
}

bool CurlEngine::isEngineThread() { return onEngineThread; }

namespace {

// Idle easy handles, each reset to libcurl's defaults. A reset keeps no option, header,
// callback or cookie (the sessions never turn on a handle's own cookie engine); the
// connections and the DNS cache belong to the multi handle anyway. What a handle does keep
// is its own cache of TLS session IDs, which libcurl resumes only for the same host and
// port under the same TLS settings (the trusted CAs among them), the same rule as for the
// multi handle's kept connections, which outlive a change of user as well.
struct HandlePool {
  static constexpr std::size_t kMaximumIdle = static_cast<std::size_t>(CurlEngine::kMaximumIdleConnections);
  std::mutex mutex;
  std::vector<CURL*> idle;
};

HandlePool& handlePool() {
  static HandlePool* pool = new HandlePool();  // lives for the process, as the engine
  return *pool;
}

}  // namespace

CURL* CurlEngine::takeHandle() {
  auto& pool = handlePool();
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.idle.empty()) {
      CURL* easy = pool.idle.back();
      pool.idle.pop_back();
      return easy;
    }
  }
  return curl_easy_init();
}

void CurlEngine::giveBack(CURL* easy) {
  if (!easy) return;
  curl_easy_reset(easy);
  auto& pool = handlePool();
  {
    std::lock_guard lock(pool.mutex);
    if (pool.idle.size() < HandlePool::kMaximumIdle) {
      pool.idle.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

void CurlEngine::add(std::shared_ptr<CurlTransfer> transfer) {
  if (!state_->usable) {
    // No engine could be set up (the process is out of file descriptors): the transfer
    // fails at once instead of waiting for ever.
    transfer->finished(CURLE_FAILED_INIT, false);
    return;
  }
  state_->command(&State::toAdd, std::move(transfer));
}

void CurlEngine::remove(std::shared_ptr<CurlTransfer> transfer) {
  if (state_->usable) state_->command(&State::toRemove, std::move(transfer));
}

void CurlEngine::deliver(const std::shared_ptr<DispatchQueue>& queue, Task task) {
  if (onEngineThread && holdsGate) {
    shared().state_->deliveries.push_back({queue, std::move(task)});
  } else {
    queue->post(std::move(task));
  }
}

CurlEngine::OutsideCall::OutsideCall() : left_(onEngineThread && holdsGate) {
  if (left_) CurlEngine::shared().state_->leaveGate();
}

CurlEngine::OutsideCall::~OutsideCall() {
  if (left_) CurlEngine::shared().state_->enterGate();
}

}  // namespace ztk::platform::detail_net
