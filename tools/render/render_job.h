// One module rendered into one output: read, loaded, rendered block by block exactly as the
// waveform device would receive it, encoded and committed. Each job owns its song, heap, output
// stream and accumulator, so that jobs may run side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/render/console.h"
#include "tools/render/render_length.h"
#include "tools/render/sound_format.h"

namespace quandrel::tools {

struct RenderJob {
  std::string input;   // a path, "-" for standard input, empty for the embedded song
  std::string output;  // a path or "-"
  const SoundFormat* format = nullptr;
};

struct RenderSettings {
  uint32_t rate = DefaultRate;  // frames a second
  LengthRequest length;
  uint32_t volumeLevel = 0;
  bool trace = false;  // one line per channel after every tick, on standard error
  bool force = false;  // an existing file may be replaced
  // Channels (bit 0: channel 1) not heard, or the only ones heard; 0 for none.
  uint64_t mutedChannels = 0;
  uint64_t soloChannels = 0;
  bool stems = false;  // one file per channel, each the song with every other channel muted
  // Where the rendering starts: an order position, or a time into the song (seconds).
  uint32_t startOrder = 0;
  double startSeconds = 0;
};

// A stem's file: "-chNN" (the channel from 1) before the output's extension.
std::string StemName(const std::string& output, uint32_t channel);

// Read by the progress bar while the job runs.
struct JobProgress {
  std::atomic<uint64_t> blocksDone{0};
  std::atomic<uint64_t> blocksExpected{0};
  std::atomic<bool> finished{false};
};

enum class JobOutcome {
  Rendered,
  Failed,      // told on the console
  Stopped,     // by a signal
  ReaderGone,  // the reader of the stream went away: ended quietly
};

JobOutcome RunJob(const RenderJob& job, const RenderSettings& settings, JobProgress& progress, Console& console);

}  // namespace quandrel::tools
