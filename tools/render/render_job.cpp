/*
 * Turns one module into a sound file or stream, or into one file per channel. RunJob opens the
 * song, applies mutes and volume, has PlanLength set the bounds and the start position, then
 * passes a Rendering to RenderInto. That opens the output, refuses what it cannot hold, and pulls
 * blocks from the song into a SoundFile until the song ends, the limit is reached, a stop is asked
 * for or a write fails. Stems share one song, so it is put back to its start between them.
 */
#include "tools/render/render_job.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "include/quandrel/quandrel.h"
#include "library/song.h"
#include "player/output_stream.h"
#include "tools/common/module_input.h"
#include "tools/common/song_description.h"
#include "tools/common/stop_signal.h"
#include "tools/render/job_list.h"
#include "tools/render/output_file.h"
#include "tools/render/sound_file.h"
#include "tools/render/tick_trace.h"
#include "tools/render/wav_header.h"

namespace quandrel::tools {

namespace {

// Closes the song on every way out of RunJob; unique_ptr skips it when the open gave null.
struct CloseSong {
  void operator()(quandrel_song* song) const { quandrel_close(song); }
};
using SongHandle = std::unique_ptr<quandrel_song, CloseSong>;

// The frames as the output takes them: little-endian 16-bit, which the host's order is.
static_assert(std::endian::native == std::endian::little);

std::string Seconds(uint64_t frames, uint32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
  return text;
}

// `closingLine` (if any) and the job's end are told at once, so that no bar comes between them.
JobOutcome Finish(const JobOutcome outcome, JobProgress& progress, Console& console,
                  const std::string& closingLine = {}) {
  // RunJob returns through here alone, so the flag is set for failed and stopped jobs too.
  progress.finished = true;
  console.EndJob(closingLine);
  return outcome;
}

// What the job renders into one output, told as it goes.
struct Rendering {
  // These refer to RunJob's locals and arguments, so a Rendering must not outlive that call.
  quandrel_song& song;
  const RenderJob& job;
  const RenderSettings& settings;
  const RenderLength& length;
  const std::string& title;
  JobProgress& progress;
  Console& console;
  std::string facts;  // the module's lines, told once the first output is open
  std::string cut;    // what a module cut short lacks
};

// Renders the song into `target`; the closing line goes to `closingLine`.
JobOutcome RenderInto(Rendering& r, const std::string& target, std::string& closingLine) {
  if (IsTheModule(r.job.input, target)) {
    r.console.Problem(target + " would overwrite the module " + r.job.input + "; name another output");
    return JobOutcome::Failed;
  }
  OutputFile output;
  OutputOptions options;
  options.replaceExisting = r.settings.force;
  options.stopRequested = StopRequested;
  // Declared after the output so that it is destroyed first: on an early return its destructor
  // closes an encoder still open, which may write to the output once more.
  SoundFile sound;
  if (!output.Open(target, options)) {
    if (output.Interrupted()) return JobOutcome::Stopped;
    r.console.Problem(output.Error());
    return JobOutcome::Failed;
  }
  if (r.settings.stems && output.IsStream()) {
    r.console.Problem(target + ": stems are files, one per channel; name a file, a directory or a pattern");
    return JobOutcome::Failed;
  }
  // Known before a byte is written, so refused before the work rather than after it.
  if (r.job.format->name == "wav" && !output.IsStream() && r.length.mostFrames * 4 > WavDataLimit(r.title)) {
    r.console.Problem(target + ": too long for a WAV file, which holds 4 GB (" +
                      FramesClock(static_cast<int64_t>(WavDataLimit(r.title) / 4), r.settings.rate) +
                      ") at most; use --format flac or --raw, or --seconds");
    return JobOutcome::Failed;
  }
  // Told only past the checks above, so a refused output shows its problem alone; cleared so that
  // later stems do not repeat it.
  if (!r.facts.empty()) {
    r.console.Message(r.facts);
    if (!r.cut.empty()) r.console.Problem(InputName(r.job.input) + ": " + r.cut);
    r.facts.clear();
  }

  // With tracing on, the song points to these locals while it renders, so the observer is taken
  // off before any return.
  TickTrace tickTrace{stderr, 0};
  const TickObserver observer{TraceTick, &tickTrace};
  if (r.settings.trace) library::SetTickObserver(r.song, &observer);
  // A failed start skips the loop rather than returning, so the observer is still taken off and
  // failures are sorted in one place.
  bool written = sound.Begin(output, *r.job.format, r.title, r.settings.rate);
  uint64_t done = 0, frames = 0;
  bool ended = false;  // by the song's own rule (or the tick budget), before the limit
  int16_t block[2 * BlockFrames];
  while (written && done < r.length.blockLimit && !StopRequested()) {
    tickTrace.blockStartFrame = done * BlockFrames;
    const size_t n = quandrel_render_s16(&r.song, block, BlockFrames);
    frames += n;
    // Four bytes a frame, two channels of 16 bits: 100 frames are 400 bytes. An empty last block
    // writes nothing.
    if (n > 0) written = sound.Write(reinterpret_cast<const uint8_t*>(block), static_cast<uint32_t>(4 * n));
    // Fewer frames than asked for means the song is over. The short block is written but not
    // counted in blocksDone.
    if (n < BlockFrames) {
      ended = true;
      break;
    }
    ++done;
    ++r.progress.blocksDone;
  }
  library::SetTickObserver(r.song, nullptr);
  // A stop or a departed reader can also show as a failed write, so both are asked first;
  // otherwise a quiet end would be told as a problem.
  if (StopRequested() || output.Interrupted()) return JobOutcome::Stopped;
  if (output.ReaderGone()) return JobOutcome::ReaderGone;
  // Finish may still write the header or the encoder's last bytes, so Commit comes after it and is
  // skipped when anything failed.
  if (!written || !sound.Finish() || !output.Commit()) {
    if (output.Interrupted()) return JobOutcome::Stopped;  // in writing the bytes held back
    if (output.ReaderGone()) return JobOutcome::ReaderGone;
    r.console.Problem(sound.Error());
    return JobOutcome::Failed;
  }
  std::string how;
  if (r.length.stopsAtTickBudget && frames == r.length.mostFrames) {
    how = ", as far as its ticks could be counted";
  } else if (ended) {
    how = r.length.loops ? ", up to where the song loops" : ", to the end of the song";
  }
  closingLine = output.TargetName() + ": " + Seconds(frames, r.settings.rate) + " rendered" + how;
  return JobOutcome::Rendered;
}

// The channels of `mask` (bit 0: channel 1) that the song does not have, or 0.
uint32_t MissingChannel(uint64_t mask, uint32_t channels) {
  // Starts at the first bit past the song's channels and gives the lowest one set: with 4 channels
  // and mask 0x30 (channels 5 and 6) it returns 5. From 64 channels up, the loop does not run.
  for (uint32_t c = channels; c < 64; ++c) {
    if (mask >> c & 1) return c + 1;
  }
  return 0;
}

// The song at the start position asked for (its own start by default).
void StartAt(quandrel_song& song, const RenderSettings& settings) {
  if (settings.startSeconds > 0) {
    quandrel_seek_time(&song, settings.startSeconds);
  } else {
    quandrel_seek_order(&song, settings.startOrder);
  }
}

}  // namespace

// Only the last extension is split off: "out/a.b.wav" and channel 3 give "out/a.b-ch03.wav".
std::string StemName(const std::string& output, uint32_t channel) {
  const std::filesystem::path path(output);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-ch%02u", channel);
  return (path.parent_path() / (path.stem().string() + suffix + path.extension().string())).string();
}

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
    song.reset(quandrel_open_memory(bytes.data(), bytes.size(), settings.rate, &failure));
    if (!song) {
      console.Problem(name + ": " + quandrel_error_text(failure));
      return Finish(JobOutcome::Failed, progress, console);
    }
  }
  quandrel_info info{};
  quandrel_get_info(song.get(), &info);
  for (const auto& [mask, option] : {std::pair{settings.mutedChannels, "--mute"}, {settings.soloChannels, "--solo"}}) {
    if (const uint32_t missing = MissingChannel(mask, info.channels)) {
      console.Problem(name + " has " + std::to_string(info.channels) + " channels: " + option + " names channel " +
                      std::to_string(missing));
      return Finish(JobOutcome::Failed, progress, console);
    }
  }
  for (uint32_t c = 0; c < info.channels; ++c) {
    // Mute beats solo: with channels 1 and 2 soloed and 2 muted, only 1 is heard. Without a solo
    // mask, just the muted ones are silent.
    const bool unheard =
        (settings.mutedChannels >> c & 1) || (settings.soloChannels && !(settings.soloChannels >> c & 1));
    quandrel_set_channel_muted(song.get(), c, unheard);
  }
  // Must come before PlanLength, whose callback seeks to this position. It is checked even when
  // startSeconds takes its place.
  if (settings.startOrder >= info.orders) {
    console.Problem(name + " has " + std::to_string(info.orders) + " order positions: --start-order " +
                    std::to_string(settings.startOrder) + " names none (0 to " + std::to_string(info.orders - 1) + ")");
    return Finish(JobOutcome::Failed, progress, console);
  }
  quandrel_set_volume_level(song.get(), settings.volumeLevel);
  // Leaves the song placed at the start with its passes and limit set, so the first output needs
  // no seek of its own.
  const RenderLength length =
      PlanLength(settings.length, *song, settings.rate, [&settings](quandrel_song& s) { StartAt(s, settings); });
  const uint32_t outputs = settings.stems ? info.channels : 1;
  // blocksDone runs on across the stems, so the total covers them all: 500 blocks and 4 channels
  // make 2000.
  progress.blocksExpected = length.expectedBlocks * outputs;
  const std::string title = info.title;
  Rendering rendering{*song,
                      job,
                      settings,
                      length,
                      title,
                      progress,
                      console,
                      name + ": \"" + title + "\", " + std::to_string(info.orders) + " order positions, " +
                          std::to_string(info.channels) + " channels, " + length.description,
                      {}};
  const LoadShortfall shortfall{static_cast<LoadPart>(info.cut_short), static_cast<uint16_t>(info.cut_index)};
  rendering.cut = ShortfallText(shortfall, info.instruments, info.patterns);

  if (!settings.stems) {
    std::string closing;
    const JobOutcome outcome = RenderInto(rendering, job.output, closing);
    return Finish(outcome, progress, console, closing);
  }
  // Each stem from the song's start, every channel but its own muted, everything else as in the mix.
  for (uint32_t c = 0; c < info.channels; ++c) {
    // PlanLength has placed the song for the first stem; each later one follows a rendering that
    // moved it on.
    if (c > 0) StartAt(*song, settings);
    quandrel_solo_channel(song.get(), c);
    std::string closing;
    const JobOutcome outcome = RenderInto(rendering, StemName(job.output, c + 1), closing);
    // One stem that does not succeed ends the job; those committed before it are not taken back.
    if (outcome != JobOutcome::Rendered) return Finish(outcome, progress, console);
    if (c + 1 == info.channels) return Finish(outcome, progress, console, closing);
    console.Message(closing);
  }
  // Reached only when stems are asked of a song with no channels: the loop has no pass and no file
  // is made.
  return Finish(JobOutcome::Rendered, progress, console);
}

}  // namespace quandrel::tools
