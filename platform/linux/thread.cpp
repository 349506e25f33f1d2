#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <latch>
#include <new>
#include <system_error>
#include <thread>

#include "platform/linux/thread_priority.h"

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

namespace {

void Raise(pthread_t thread, pid_t id) {
  // A thread already real-time (SDL's, through the desktop's service for it) keeps what it has.
  int policy = SCHED_OTHER;
  sched_param current{};
  if (pthread_getschedparam(thread, &policy, &current) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR)) return;
  // A modest real-time priority: enough to stay ahead of the device, not to starve the system.
  sched_param realTime{};
  realTime.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
  if (pthread_setschedparam(thread, SCHED_FIFO, &realTime) == 0) return;
  // Only ever lower: a nice value given elsewhere that this process could not ask for stays.
  errno = 0;
  const int niceNow = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
  if (errno != 0) return;
  for (int nice = -20; nice < niceNow; ++nice) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) == 0) return;
  }
}

}  // namespace

void SetTimeCriticalPriority(Thread thread) { Raise(thread->thread.native_handle(), thread->id); }

void linux_impl::RaiseThisThread() { Raise(pthread_self(), gettid()); }

void WaitForThread(Thread thread) {
  if (thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id()) thread->thread.join();
}

void CloseThread(Thread thread) {
  if (thread->thread.joinable()) thread->thread.detach();
  delete thread;
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
