/*
 * Runs render jobs on a pool of threads while the calling thread redraws the progress, then turns
 * the outcomes into an exit status. Workers draw job indexes from a shared atomic counter and
 * write to their own slots, so only the count of running workers needs the mutex. The calling
 * thread wakes about every 100 ms to redraw or, after a stop request, to interrupt the workers.
 * Outcomes are read once the workers are joined.
 */
#include "tools/render/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "player/output_stream.h"
#include "tools/common/stop_signal.h"

namespace quandrel::tools {

namespace {

constexpr auto ProgressInterval = std::chrono::milliseconds(100);
constexpr int ReaderGoneStatus = 141;  // what a shell shows for a process ended by SIGPIPE

double SecondsOf(uint64_t blocks, uint32_t rate) { return static_cast<double>(blocks * BlockFrames) / rate; }

// Gives every file the same weight, whatever its length: of four files, two finished and one half
// done, fraction is (1 + 1 + 0.5) / 4 = 0.625.
ProgressFigures Figures(const std::vector<JobProgress>& progress, uint32_t rate,
                        std::chrono::steady_clock::time_point start) {
  ProgressFigures figures;
  figures.files = static_cast<uint32_t>(progress.size());
  for (const JobProgress& job : progress) {
    const uint64_t done = job.blocksDone, expected = job.blocksExpected;
    figures.audioSeconds += SecondsOf(done, rate);
    figures.plannedSeconds += SecondsOf(expected, rate);
    if (job.finished) {
      ++figures.filesDone;
      figures.fraction += 1;
    } else if (expected > 0) {
      figures.fraction += static_cast<double>(std::min(done, expected)) / static_cast<double>(expected);
    }
  }
  figures.fraction /= static_cast<double>(progress.size());
  figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return figures;
}

}  // namespace

int RenderAll(const std::vector<RenderJob>& jobs, const RenderSettings& settings, unsigned threads, Console& console) {
  std::vector<JobProgress> progress(jobs.size());
  // Jobs that no worker starts keep Stopped.
  std::vector<JobOutcome> outcomes(jobs.size(), JobOutcome::Stopped);
  std::atomic<size_t> nextJob{0};
  std::mutex mutex;
  std::condition_variable workerEnded;
  const unsigned workers = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(jobs.size())));
  unsigned running = workers;  // under mutex
  const auto work = [&] {
    for (size_t i = nextJob++; i < jobs.size() && !StopRequested(); i = nextJob++) {
      outcomes[i] = RunJob(jobs[i], settings, progress[i], console);
    }
    const std::lock_guard lock(mutex);
    --running;
    workerEnded.notify_all();
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i) pool.emplace_back(work);
  // The lock is given up only inside wait_for, and for good when the loop ends, so workers can
  // lower running and the joins below run without it.
  for (std::unique_lock lock(mutex); running > 0;) {
    if (StopRequested()) {
      // A worker may be blocked writing to a FIFO that nobody reads: wake it until all have seen it.
      for (std::thread& worker : pool) InterruptThread(worker);
    } else {
      console.Progress(Figures(progress, settings.rate, start));
    }
    if (workerEnded.wait_for(lock, ProgressInterval, [&] { return running == 0; })) break;
  }
  for (std::thread& worker : pool) worker.join();
  console.EndProgress();
  StopHandled();

  // A stop outranks a failure, and a failure outranks a lost reader: one Failed and one ReaderGone
  // give 1.
  if (StopRequested()) return StopExitStatus();
  if (std::count(outcomes.begin(), outcomes.end(), JobOutcome::Failed) > 0) return 1;
  if (std::count(outcomes.begin(), outcomes.end(), JobOutcome::ReaderGone) > 0) return ReaderGoneStatus;
  return 0;
}

}  // namespace quandrel::tools
