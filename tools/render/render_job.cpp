#include "tools/render/render_job.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "player/loaded_song.h"
#include "player/output_stream.h"
#include "player/sample_conversion.h"
#include "player/volume_table.h"
#include "tools/common/module_input.h"
#include "tools/common/song_description.h"
#include "tools/common/stop_signal.h"
#include "tools/render/output_file.h"
#include "tools/render/sound_file.h"
#include "tools/render/tick_trace.h"
#include "tools/render/wav_header.h"

namespace quandrel::tools {

namespace {

// What the renderer works in; 100 KB and more, so it lives on the heap, one per job.
struct RenderState {
  PlaybackState playback;
  OutputStream stream;
  alignas(64) int32_t mix[2 * BlockFrames];
  uint8_t lastBlock[BlockBytes];
};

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
  LoadedSong loaded;
  {
    std::vector<uint8_t> bytes;  // not needed once loaded: the song holds what it plays
    std::string error;
    if (!ReadModule(job.input, bytes, error)) {
      if (StopRequested()) return Finish(JobOutcome::Stopped, progress, console);  // a read the stop interrupted
      console.Problem(error);
      return Finish(JobOutcome::Failed, progress, console);
    }
    if (!loaded.LoadFromMemory(bytes.data(), bytes.size())) {
      console.Problem(name + ": " + WhyNotLoaded(bytes, loaded.error, loaded.shortfall));
      return Finish(JobOutcome::Failed, progress, console);
    }
  }
  const SongModel& song = loaded.model;
  const RenderLength length = PlanLength(settings.length, song);
  progress.blocksExpected = length.expectedBlocks;
  const std::string title = TitleText(loaded.title);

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
  console.Message(name + ": \"" + title + "\", " + std::to_string(song.songLength) + " order positions, " +
                  std::to_string(song.channelCount) + " channels, " + length.description);
  if (const std::string shortfall = ShortfallText(song, loaded.shortfall); !shortfall.empty()) {
    console.Problem(name + ": " + shortfall);
  }

  auto state = std::make_unique<RenderState>();
  StartSong(song, state->playback, length.end);
  state->stream.control.outputVolume = VolumeForLevel(settings.volumeLevel);
  TickTrace tickTrace{stderr, 0};
  const TickObserver observer{TraceTick, &tickTrace};

  bool written = sound.Begin(output, *job.format, title);
  uint64_t done = 0;
  bool ended = false;
  while (written && done < length.blockLimit && !StopRequested()) {
    tickTrace.blockStartFrame = done * BlockFrames;
    const uint32_t block = state->stream.nextBlock;
    if (RenderBlock(song, state->playback, state->stream, state->mix, settings.trace ? &observer : nullptr) ==
        BlockResult::SongEnded) {
      // The frames of the last block up to the song's end, as the device plays them.
      uint32_t leftSum = 0, rightSum = 0;
      ConvertMixBlock(state->mix, state->stream.control.outputVolume, state->lastBlock, leftSum, rightSum);
      written = sound.Write(state->lastBlock, state->stream.framesBeforeEnd * 4);
      ended = true;
      break;
    }
    written = sound.Write(state->stream.outputBuffer + block * BlockBytes, BlockBytes);
    progress.blocksDone = ++done;
  }
  if (StopRequested() || output.Interrupted()) return Finish(JobOutcome::Stopped, progress, console);
  if (output.ReaderGone()) return Finish(JobOutcome::ReaderGone, progress, console);
  if (!written || !sound.Finish() || !output.Commit()) {
    if (output.ReaderGone()) return Finish(JobOutcome::ReaderGone, progress, console);
    console.Problem(sound.Error());
    return Finish(JobOutcome::Failed, progress, console);
  }
  const uint64_t frames = done * BlockFrames + (ended ? state->stream.framesBeforeEnd : 0);
  std::string how;
  if (ended) {
    how = state->playback.lastPassEnd.restarted || state->playback.passesPlayed == 0 ? ", to the end of the song"
                                                                                     : ", up to where the song loops";
  } else if (length.stopsAtTickBudget) {
    how = ", as far as its ticks could be counted";
  }
  return Finish(JobOutcome::Rendered, progress, console,
                output.TargetName() + ": " + Seconds(frames) + " rendered" + how);
}

}  // namespace quandrel::tools
