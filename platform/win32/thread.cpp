/*
 * Thin wrappers over kernel32 threads, in which a Thread is the HANDLE itself. It stays valid
 * until CloseThread, so any wait or priority change comes before that.
 */
#include "platform/thread.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// The routine travels as the thread's parameter.
DWORD WINAPI RunRoutine(LPVOID routine) {
  reinterpret_cast<ThreadRoutine>(routine)();
  return 0;
}

HANDLE Handle(Thread thread) { return reinterpret_cast<HANDLE>(thread); }

}  // namespace

Thread CreateThread(ThreadRoutine routine) {
  // The routine's address fits in the parameter, so nothing is allocated that the new thread would
  // have to free.
  return reinterpret_cast<Thread>(
      ::CreateThread(nullptr, 0, RunRoutine, reinterpret_cast<LPVOID>(routine), 0, nullptr));
}

void SetTimeCriticalPriority(Thread thread) { SetThreadPriority(Handle(thread), THREAD_PRIORITY_TIME_CRITICAL); }

void WaitForThread(Thread thread) { WaitForSingleObject(Handle(thread), INFINITE); }

void CloseThread(Thread thread) { CloseHandle(Handle(thread)); }

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform
