#include "tools/common/stop_signal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#endif

namespace quandrel::tools {

namespace {

// The first stop's signal; a lock-free word, so the handler may set it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> handled{false};

void RequestStop(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

#ifdef _WIN32
constexpr DWORD LongestCleanUpMs = 4000;  // Windows allows a closing console about five seconds
constexpr int InterruptSignal = 2, TerminateSignal = 15;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  RequestStop(event == CTRL_C_EVENT ? InterruptSignal : TerminateSignal);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The process ends when this returns: give the tool the time to clean up.
  for (DWORD waited = 0; !handled.load() && waited < LongestCleanUpMs; waited += 10) Sleep(10);
  return TRUE;
}
#else
void OnSignal(int signal) { RequestStop(signal); }

// The catchable signals whose default action ends the process, fault signals aside.
bool EndsTheProcess(int signal) {
  switch (signal) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGTERM:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGXCPU:
    case SIGIO:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
#ifdef SIGPWR
    case SIGPWR:
#endif
      return true;
    default:
      return signal >= SIGRTMIN && signal <= SIGRTMAX;
  }
}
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
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (EndsTheProcess(signal)) sigaction(signal, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
#endif
}

bool StopRequested() { return stopSignal.load() != 0; }

int StopExitStatus() {
  const int signal = stopSignal.load();
  return signal ? 128 + signal : 0;
}

void InterruptThread(std::thread& thread) {
#ifdef _WIN32
  (void)thread;
#else
  // The stop's own signal: its handler only records a stop that is already recorded.
  if (StopRequested()) pthread_kill(thread.native_handle(), stopSignal.load());
#endif
}

void StopHandled() { handled.store(true); }

void EndByStop() {
  std::fflush(nullptr);
  StopHandled();
#ifndef _WIN32
  const int signal = stopSignal.load();
  if (signal != 0) {
    // SIGQUIT and SIGXCPU would dump core: the tool has cleaned up and leaves no file behind.
    const struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }
#endif
  std::fflush(nullptr);
  std::_Exit(StopExitStatus());
}

}  // namespace quandrel::tools
