#include "tools/render/stop_signal.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace quandrel::tools {

namespace {

// The first stop's exit status; a lock-free word, so the handler may set it.
std::atomic<int> stopStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> handled{false};

void RequestStop(int status) {
  int none = 0;
  stopStatus.compare_exchange_strong(none, status);
}

#ifdef _WIN32
constexpr DWORD LongestCleanUpMs = 4000;  // Windows allows a closing console about five seconds

BOOL WINAPI OnConsoleEvent(DWORD event) {
  RequestStop(event == CTRL_C_EVENT ? 130 : 143);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The process ends when this returns: give the renderings the time to clean up.
  for (DWORD waited = 0; !handled.load() && waited < LongestCleanUpMs; waited += 10) Sleep(10);
  return TRUE;
}
#else
void OnSignal(int signal) { RequestStop(128 + signal); }
#endif

}  // namespace

void InstallStopHandlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR and sees the stop
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
#endif
}

bool StopRequested() { return stopStatus.load() != 0; }

int StopExitStatus() { return stopStatus.load(); }

void InterruptThread(std::thread& thread) {
#ifdef _WIN32
  (void)thread;
#else
  // The stop's own signal: its handler only records a stop that is already recorded.
  if (StopRequested()) pthread_kill(thread.native_handle(), stopStatus.load() - 128);
#endif
}

void StopHandled() { handled.store(true); }

}  // namespace quandrel::tools
