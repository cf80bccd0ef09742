#include "Platform/GLib/GLibMainQueue.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <exception>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"

namespace ztk::platform {

namespace {

std::atomic<bool> attached{false};

// Milliseconds until the main queue's next item is due: 0 when one is due now, -1 when
// nothing is queued or the queue's clock is a manual one (which wakes the context itself
// when a test moves it).
gint timeoutUntilNextItem() {
  auto& main = MainQueue::shared();
  const auto next = main.nextDueTime();
  if (!next) return -1;
  const auto clock = main.clock();
  const auto now = clock->now();
  if (*next <= now) return 0;
  if (clock->isManual()) return -1;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<gint>(std::min<long long>(ms, INT_MAX));
}

gboolean prepare(GSource*, gint* timeout) {
  *timeout = timeoutUntilNextItem();
  return *timeout == 0;
}

gboolean check(GSource*) { return timeoutUntilNextItem() == 0; }

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
  try {
    MainQueue::shared().drain();
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("main queue task failed inside the GLib loop: {}", e.what());
  } catch (...) {
    ZTK_LOG_ERROR("main queue task failed inside the GLib loop");
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs sourceFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

gboolean markDeadline(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// One turn of the default main context: returns after it dispatched something (the queue's
// source included), after a wake-up, or once the deadline has passed.
void iterateUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
  GMainContext* context = g_main_context_default();
  if (!deadline) {
    g_main_context_iteration(context, TRUE);
    return;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    g_main_context_iteration(context, FALSE);
    return;
  }
  bool passed = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(left.count(), INT_MAX)));
  g_source_set_callback(timer, markDeadline, &passed, nullptr);
  g_source_attach(timer, context);
  g_main_context_iteration(context, TRUE);
  if (!passed) g_source_destroy(timer);
  g_source_unref(timer);
}

}  // namespace

void GLibMainQueue::attach() {
  auto& main = MainQueue::shared();
  if (!main.isBound()) main.bindToCurrentThread();
  if (attached.exchange(true)) return;
  GSource* source = g_source_new(&sourceFuncs, sizeof(GSource));
  g_source_set_name(source, "ztk.main");
  g_source_set_can_recurse(source, TRUE);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);  // the context keeps it for the process
  main.setWakeupHook([] { g_main_context_wakeup(g_main_context_default()); });
  main.setWait(iterateUntil);
}

bool GLibMainQueue::isAttached() { return attached.load(); }

}  // namespace ztk::platform
