#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <new>
#include <system_error>
#include <thread>

namespace platform {

struct ThreadTag {
  std::thread thread;
  pid_t id = 0;  // the kernel's thread id, for the nice value
};

Thread CreateThread(ThreadRoutine routine) {
  auto* handle = new (std::nothrow) ThreadTag;
  if (!handle) return nullptr;
  std::latch started(1);
  try {
    handle->thread = std::thread([handle, routine, &started] {
      handle->id = gettid();
      started.count_down();
      routine();
    });
  } catch (const std::system_error&) {  // no thread could be created
    delete handle;
    return nullptr;
  }
  started.wait();
  return handle;
}

void SetTimeCriticalPriority(Thread thread) {
  // A modest real-time priority: enough to stay ahead of the device, not to starve the system.
  sched_param realTime{};
  realTime.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
  if (pthread_setschedparam(thread->thread.native_handle(), SCHED_FIFO, &realTime) == 0) return;
  for (int nice = -20; nice < 0; ++nice) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread->id), nice) == 0) return;
  }
}

void WaitForThread(Thread thread) {
  if (thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id()) thread->thread.join();
}

void CloseThread(Thread thread) {
  if (thread->thread.joinable()) thread->thread.detach();
  delete thread;
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
