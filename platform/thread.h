// Threads and sleeping. Windows: kernel32 (CreateThread, SetThreadPriority, WaitForSingleObject,
// CloseHandle, Sleep). Linux: std::thread with the best scheduling the system grants.
#pragma once

#include <cstdint>

namespace platform {

struct ThreadTag;
using Thread = ThreadTag*;  // a thread HANDLE on Windows

using ThreadRoutine = void (*)();

// Starts `routine` on a new thread at once; nullptr on failure.
Thread CreateThread(ThreadRoutine routine);

// The highest priority available: time-critical on Windows; on Linux real-time scheduling where
// permitted, else the lowest nice value permitted, else unchanged (silently).
void SetTimeCriticalPriority(Thread thread);

// Returns once the thread's routine has returned.
void WaitForThread(Thread thread);

// Releases the handle; the thread itself runs on. A thread may close its own handle.
void CloseThread(Thread thread);

void Sleep(uint32_t milliseconds);

}  // namespace platform
