// The sample host application: binds the SDK's main queue to this thread, queues work and
// runs the main loop until it is done.
#include <cstdio>

#include "Platform/Dispatch/MainQueue.h"

int main() {
  auto& main = ztk::platform::MainQueue::shared();
  main.bindToCurrentThread();
  main.post([&] {
    std::printf("main queue is running\n");
    main.quit();
  });
  main.run();
  return 0;
}
