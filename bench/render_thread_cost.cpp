// The rendering thread's cost while a song plays through the player: StartPlayback (load and
// pre-render, timed on the calling thread), then the rendering thread and the device for a span
// of seconds, then the thread's CPU time over that span. Run with SDL's disk audio driver
// (bench/render-thread-cost sets it up), which paces the device in real time.
//
// Usage: render_thread_cost [--seconds S] (--embedded | FILE)
// One line: the song, the StartPlayback time in ms (wall and the caller's CPU), the span played,
// the rendering thread's CPU ms and its share of one core.
#include <dirent.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "player/player.h"

namespace {

std::set<long> Tasks() {
  std::set<long> tasks;
  if (DIR* directory = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(directory)) {
      if (entry->d_name[0] != '.') tasks.insert(std::strtol(entry->d_name, nullptr, 10));
    }
    closedir(directory);
  }
  return tasks;
}

std::string TaskName(long tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// The CPU clock of another thread of this process, as pthread_getcpuclockid makes it from the
// thread id (per-thread, scheduler time), so it reads in nanoseconds.
clockid_t ThreadClock(long tid) { return static_cast<clockid_t>((~static_cast<clockid_t>(tid) << 3) | 6); }

double Seconds(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return -1;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  std::string song;
  bool embedded = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--embedded") == 0) {
      embedded = true;
    } else {
      song = argv[i];
    }
  }
  if (!embedded && song.empty()) {
    std::fprintf(stderr, "usage: render_thread_cost [--seconds S] (--embedded | FILE)\n");
    return 2;
  }

  const std::set<long> before = Tasks();
  const std::string ownName = TaskName(*before.begin());
  const double cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto wallStart = std::chrono::steady_clock::now();
  const int started = embedded ? quandrel::StartPlayback(reinterpret_cast<const void*>(uintptr_t{501}),
                                                         reinterpret_cast<uintptr_t>(platform::GetOwnModule()), 0)
                               : quandrel::StartPlayback(song.c_str(), 0, quandrel::FromFile);
  const auto wallStarted = std::chrono::steady_clock::now();
  const double cpuStarted = Seconds(CLOCK_THREAD_CPUTIME_ID);
  if (!started) {
    std::fprintf(stderr, "%s: StartPlayback failed\n", embedded ? "embedded song" : song.c_str());
    return 1;
  }

  // The rendering thread is the new thread that carries the program's name; the device's own
  // threads are named by SDL.
  long renderer = -1;
  for (long tid : Tasks()) {
    if (before.count(tid) == 0 && TaskName(tid) == ownName) renderer = tid;
  }
  if (renderer < 0) {
    std::fprintf(stderr, "no rendering thread found\n");
    quandrel::StopPlayback();
    return 1;
  }
  const clockid_t clock = ThreadClock(renderer);
  const double threadStart = Seconds(clock);
  const auto spanStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double threadEnd = Seconds(clock);
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - spanStart).count();
  const uint32_t elapsedMs = quandrel::GetElapsedMs();
  quandrel::StopPlayback();

  const double startMs = std::chrono::duration<double, std::milli>(wallStarted - wallStart).count();
  const double threadMs = 1000 * (threadEnd - threadStart);
  std::printf(
      "%-28s StartPlayback %7.2f ms (caller CPU %7.2f ms)  played %6.2f s (song clock %u ms)  "
      "rendering thread %8.2f ms CPU = %.3f%% of a core\n",
      embedded ? "embedded (resource 501)" : song.c_str(), startMs, 1000 * (cpuStarted - cpuStart), span, elapsedMs,
      threadMs, 100 * threadMs / (1000 * span));
  return 0;
}
