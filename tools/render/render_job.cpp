#include "tools/render/render_job.h"

#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

#include "include/quandrel/quandrel.h"
#include "library/song.h"
#include "player/output_stream.h"
#include "tools/common/module_input.h"
#include "tools/common/song_description.h"
#include "tools/common/stop_signal.h"
#include "tools/render/output_file.h"
#include "tools/render/sound_file.h"
#include "tools/render/tick_trace.h"
#include "tools/render/wav_header.h"

namespace quandrel::tools {

namespace {

struct CloseSong {
  void operator()(quandrel_song* song) const { quandrel_close(song); }
};
using SongHandle = std::unique_ptr<quandrel_song, CloseSong>;

// The frames as the output takes them: little-endian 16-bit, which the host's order is.
static_assert(std::endian::native == std::endian::little);

std::string Seconds(uint64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / 48000.0);
  return text;
}

// `closingLine` (if any) and the job's end are told at once, so that no bar comes between them.
JobOutcome Finish(const JobOutcome outcome, JobProgress& progress, Console& console,
                  const std::string& closingLine = {}) {
  progress.finished = true;
  console.EndJob(closingLine);
  return outcome;
}

}  // namespace

JobOutcome RunJob(const RenderJob& job, const RenderSettings& settings, JobProgress& progress, Console& console) {
  const std::string name = InputName(job.input);
  SongHandle song;
  {
    std::vector<uint8_t> bytes;  // not needed once loaded: the song holds what it plays
    std::string error;
    if (!ReadModule(job.input, bytes, error)) {
      if (StopRequested()) return Finish(JobOutcome::Stopped, progress, console);  // a read the stop interrupted
      console.Problem(error);
      return Finish(JobOutcome::Failed, progress, console);
    }
    int failure = QUANDREL_OK;
    song.reset(quandrel_open_memory(bytes.data(), bytes.size(), 48000, &failure));
    if (!song) {
      console.Problem(name + ": " + quandrel_error_text(failure));
      return Finish(JobOutcome::Failed, progress, console);
    }
  }
  quandrel_info info{};
  quandrel_get_info(song.get(), &info);
  const RenderLength length = PlanLength(settings.length, *song);
  progress.blocksExpected = length.expectedBlocks;
  const std::string title = info.title;

  OutputFile output;
  OutputOptions options;
  options.replaceExisting = settings.force;
  options.stopRequested = StopRequested;
  SoundFile sound;
  if (!output.Open(job.output, options)) {
    if (output.Interrupted()) return Finish(JobOutcome::Stopped, progress, console);
    console.Problem(output.Error());
    return Finish(JobOutcome::Failed, progress, console);
  }
  // Known before a byte is written, so refused before the work rather than after it.
  if (job.format->name == "wav" && !output.IsStream() && length.mostFrames * 4 > WavDataLimit(title)) {
    console.Problem(job.output + ": too long for a WAV file, which holds 4 GB (" +
                    FramesClock(static_cast<int64_t>(WavDataLimit(title) / 4)) +
                    ") at most; use --format flac or --raw, or --seconds");
    return Finish(JobOutcome::Failed, progress, console);
  }
  console.Message(name + ": \"" + title + "\", " + std::to_string(info.orders) + " order positions, " +
                  std::to_string(info.channels) + " channels, " + length.description);
  const LoadShortfall shortfall{static_cast<LoadPart>(info.cut_short), static_cast<uint16_t>(info.cut_index)};
  if (const std::string cut = ShortfallText(shortfall, info.instruments, info.patterns); !cut.empty()) {
    console.Problem(name + ": " + cut);
  }

  quandrel_set_volume_level(song.get(), settings.volumeLevel);
  TickTrace tickTrace{stderr, 0};
  const TickObserver observer{TraceTick, &tickTrace};
  if (settings.trace) library::SetTickObserver(*song, &observer);

  bool written = sound.Begin(output, *job.format, title);
  uint64_t done = 0, frames = 0;
  bool ended = false;  // by the song's own rule (or the tick budget), before the limit
  int16_t block[2 * BlockFrames];
  while (written && done < length.blockLimit && !StopRequested()) {
    tickTrace.blockStartFrame = done * BlockFrames;
    const size_t n = quandrel_render_s16(song.get(), block, BlockFrames);
    frames += n;
    if (n > 0) written = sound.Write(reinterpret_cast<const uint8_t*>(block), static_cast<uint32_t>(4 * n));
    if (n < BlockFrames) {
      ended = true;
      break;
    }
    progress.blocksDone = ++done;
  }
  if (StopRequested() || output.Interrupted()) return Finish(JobOutcome::Stopped, progress, console);
  if (output.ReaderGone()) return Finish(JobOutcome::ReaderGone, progress, console);
  if (!written || !sound.Finish() || !output.Commit()) {
    if (output.ReaderGone()) return Finish(JobOutcome::ReaderGone, progress, console);
    console.Problem(sound.Error());
    return Finish(JobOutcome::Failed, progress, console);
  }
  std::string how;
  if (length.stopsAtTickBudget && frames == length.mostFrames) {
    how = ", as far as its ticks could be counted";
  } else if (ended) {
    how = length.loops ? ", up to where the song loops" : ", to the end of the song";
  }
  return Finish(JobOutcome::Rendered, progress, console,
                output.TargetName() + ": " + Seconds(frames) + " rendered" + how);
}

}  // namespace quandrel::tools
