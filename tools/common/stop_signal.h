// Stopping on request. Every catchable signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, the real-time signals...; on Windows Ctrl-C,
// Ctrl-Break and closing the console) only records a stop here, so that the tool can remove its
// temporary files and give the terminal back; it then ends by that same signal (EndByStop), so
// that a shell loop around the tool stops too. A reader of a pipe that goes away makes a write
// fail (EPIPE) instead of ending the process, and a write past the file-size limit fails with
// EFBIG, so nothing is left behind either. The signals of a fault in the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) keep their default action.
#pragma once

#include <thread>

namespace quandrel::tools {

// From here on the signals above set StopRequested.
void InstallStopHandlers();

bool StopRequested();

// 128 + the first stop's signal (130 after SIGINT or Ctrl-C, 143 after SIGTERM, Ctrl-Break or a
// closing console); 0 when no stop was asked.
int StopExitStatus();

// Wakes the thread from a write or open that blocks (a FIFO without a reader), so that it sees
// the stop request. Nothing on Windows, whose writes here do not block for long.
void InterruptThread(std::thread& thread);

// Everything is cleaned up: the process may end now (Windows ends it when a console closes).
void StopHandled();

// After a stop, once everything is cleaned up: ends the process by the stop's own signal, with
// its default action (and no core file), so that the parent sees it die by it; on Windows exits
// with StopExitStatus().
[[noreturn]] void EndByStop();

}  // namespace quandrel::tools
