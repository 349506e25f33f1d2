// quandrel-render: renders an XM module (or the embedded song) block by block, exactly as the
// waveform device would receive it, into a WAV, FLAC or raw file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/process.h"
#include "player/loaded_song.h"
#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "player/volume_table.h"
#include "resources/main_dialog.h"
#include "tools/render/sound_file.h"
#include "tools/render/tick_trace.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

using namespace quandrel;

// Without --loop, --seconds or --blocks, a song that only ever jumps back would render forever.
constexpr double DefaultLimitSeconds = 3600;

LoadedSong song;
PlaybackState playback;
PlaybackState probe;
OutputStream stream;

bool LoadSong(const std::string& path) {
  return path.empty() ? song.LoadFromResource(platform::GetOwnModule(), SONG_RESOURCE_ID)
                      : song.LoadFromFile(path.c_str());
}

// The song's length, from the sequencer alone on the loaded model; empty when it cannot be told
// within the limit.
std::string DescribeLength(int64_t frameLimit, int64_t& framesToEnd) {
  const SongLength length =
      MeasureSongLength(song.model, probe, SongEnd{.atOrderListEnd = true, .passes = 1}, frameLimit, uint64_t{1} << 24);
  char line[96];
  framesToEnd = -1;
  if (length.ended && !length.loops) {
    framesToEnd = length.frames;
    std::snprintf(line, sizeof line, "%.1f s to its end", static_cast<double>(length.frames) / 48000.0);
  } else if (length.loops) {
    std::snprintf(line, sizeof line, "never ends: jumps back after %.1f s",
                  static_cast<double>(length.frames) / 48000.0);
  } else {
    std::snprintf(line, sizeof line, "longer than %.0f s", static_cast<double>(frameLimit) / 48000.0);
  }
  return line;
}

void ShowProgress(uint64_t blocksDone, uint64_t blockTotal) {
  const double seconds = static_cast<double>(blocksDone * BlockFrames) / 48000.0;
  const double total = static_cast<double>(blockTotal * BlockFrames) / 48000.0;
  const int width = 40;
  const int filled = blockTotal ? static_cast<int>(width * std::min(blocksDone, blockTotal) / blockTotal) : 0;
  std::fprintf(stderr, "\r[%-*.*s] %7.1f s of %.1f s", width, filled, "########################################",
               seconds, total);
}

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app{"Renders an XM module into a sound file, block by block as the player plays it."};
  app.allow_windows_style_options(false);  // paths start with "/" under wine
  std::string input, output;
  double seconds = 0;
  uint64_t blocks = 0;
  bool loop = false, raw = false, trace = false, embedded = false;
  uint32_t volumeLevel = MaxVolumeLevel;
  std::vector<std::string> files;
  app.add_option("files", files,
                 "MODULE OUTPUT: the XM module and the sound file to write (.wav, .flac, or - for "
                 "standard output); with --embedded only OUTPUT")
      ->required()
      ->expected(1, 2);
  app.add_flag("--embedded", embedded, "render the song built into this program instead of a file");
  auto* secondsOption = app.add_option("--seconds", seconds, "render this many seconds")->check(CLI::PositiveNumber);
  app.add_option("--blocks", blocks, "render this many blocks of 1024 frames")->excludes(secondsOption);
  app.add_flag("--loop", loop, "keep going past the end of the order list");
  app.add_option("--volume", volumeLevel, "output volume level, 0..25 (25 is unity)")
      ->check(CLI::Range(0u, MaxVolumeLevel));
  app.add_flag("--raw", raw, "headerless samples: signed 16-bit little-endian stereo at 48000 Hz");
  app.add_flag("--trace", trace, "after every tick, one line per channel on standard error");
  CLI11_PARSE(app, argc, argv);

  if (files.size() != (embedded ? 1u : 2u)) {
    std::fprintf(stderr, "quandrel-render: name a module and an output file (with --embedded, only the output)\n");
    return 2;
  }
  if (!embedded) input = files.front();
  output = files.back();
  if (loop && seconds == 0 && blocks == 0) {
    std::fprintf(stderr, "quandrel-render: --loop needs --seconds or --blocks\n");
    return 2;
  }
  const std::string name = input.empty() ? "the embedded song" : input;

  if (!LoadSong(embedded ? std::string() : input)) {
    std::fprintf(stderr, "quandrel-render: %s: not a playable XM module\n", name.c_str());
    return 1;
  }
  StartSong(song.model, playback, SongEnd{.atOrderListEnd = !loop});

  const uint64_t blockLimit =
      blocks ? blocks
             : static_cast<uint64_t>(std::ceil((seconds > 0 ? seconds : DefaultLimitSeconds) * 48000.0 / BlockFrames));
  stream.control.outputVolume = VolumeForLevel(volumeLevel);
  const bool progress = !trace && isatty(fileno(stderr));
  int64_t framesToEnd = -1;
  const std::string length = DescribeLength(static_cast<int64_t>(DefaultLimitSeconds * 48000), framesToEnd);
  std::fprintf(stderr, "%s: \"%s\", %u order positions, %u channels, %s\n", name.c_str(), song.title.text,
               song.model.songLength, song.model.channelCount, length.c_str());
  // The bar runs to the song's end when the rendering stops there, else to the limit.
  const uint64_t progressTotal =
      !loop && framesToEnd >= 0 ? std::min<uint64_t>(blockLimit, static_cast<uint64_t>(framesToEnd) / BlockFrames + 1)
                                : blockLimit;

  tools::SoundFile file;
  std::string error;
  if (!file.Open(output, tools::FormatFor(output, raw), error)) {
    std::fprintf(stderr, "quandrel-render: %s\n", error.c_str());
    return 1;
  }

  tools::TickTrace tickTrace{stderr, 0};
  const TickObserver observer{tools::TraceTick, &tickTrace};
  uint64_t done = 0;
  bool ended = false, written = true;
  while (done < blockLimit && written) {
    tickTrace.blockStartFrame = done * BlockFrames;
    const uint32_t block = stream.nextBlock;
    if (RenderBlock(song.model, playback, stream, mixBuffer, trace ? &observer : nullptr) == BlockResult::SongEnded) {
      ended = true;
      break;
    }
    written = file.Write(stream.outputBuffer + block * BlockBytes, BlockBytes);
    ++done;
    if (progress && done % 64 == 0) ShowProgress(done, progressTotal);
  }
  if (progress) std::fputc('\n', stderr);

  if (!written || !file.Commit(error)) {
    std::fprintf(stderr, "quandrel-render: %s\n", written ? error.c_str() : "cannot write the output");
    return 1;
  }
  std::fprintf(stderr, "%.3f s rendered (%llu blocks)%s\n", static_cast<double>(done * BlockFrames) / 48000.0,
               static_cast<unsigned long long>(done), ended ? ", to the end of the song" : "");
  return 0;
}

// Errors the libraries report by throwing (such as running out of memory) end in one line too.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", "quandrel-render", error.what());
    return 1;
  }
}
