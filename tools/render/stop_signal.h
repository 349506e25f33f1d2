// Stopping on request: SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and closing the console on
// Windows) ask every rendering to stop at its next block; each then removes its temporary file,
// and the tool exits with 128 + the signal's number. A reader of a pipe that goes away makes a
// write fail (EPIPE) instead of ending the process, so nothing is left behind either.
#pragma once

#include <thread>

namespace quandrel::tools {

void InstallStopHandlers();

bool StopRequested();

// 130 after SIGINT (Ctrl-C), 143 after SIGTERM (or Ctrl-Break); 0 when no stop was asked.
int StopExitStatus();

// Wakes the thread from a write or open that blocks (a FIFO without a reader), so that it sees
// the stop request. Nothing on Windows, whose writes here do not block for long.
void InterruptThread(std::thread& thread);

// Everything is cleaned up: the process may end now (Windows ends it when a console closes).
void StopHandled();

}  // namespace quandrel::tools
