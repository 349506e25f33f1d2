// A lock for the player's rare lifecycle steps (start, stop, release), built from one atomic word
// and the platform's sleep: no operating-system lock is needed, and the Windows program stays
// free of a threading runtime.
#pragma once

#include <atomic>

#include "platform/thread.h"

namespace quandrel {

class SpinLock {
 public:
  void Lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) platform::Sleep(1);
  }
  void Unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.Lock(); }
  ~SpinLockGuard() { lock_.Unlock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace quandrel
