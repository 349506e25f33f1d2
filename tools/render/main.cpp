// quandrel-render: renders an XM module (or the embedded song) block by block, exactly as the
// waveform device would receive it, into a WAV, FLAC or raw file.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/heap.h"
#include "platform/process.h"
#include "player/loader/load_module.h"
#include "player/mix_buffer.h"
#include "player/module_source.h"
#include "player/output_stream.h"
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

Song song;
SongTitle title;
OutputStream stream;

void* AllocateFromHeap(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
}

bool LoadSong(const std::string& path, platform::HeapHandle heap) {
  ModuleSource source;
  if (path.empty()) {
    SetUpResourceSource(source, platform::GetOwnModule(), SONG_RESOURCE_ID);
  } else {
    SetUpFileSource(source, path.c_str());
  }
  const int loaded = LoadModule(song, title, source, SongAllocator{AllocateFromHeap, heap});
  Close(source);
  return loaded != 0;
}

void ShowProgress(uint64_t blocksDone, uint64_t blockLimit) {
  const double seconds = static_cast<double>(blocksDone * BlockFrames) / 48000.0;
  const double total = static_cast<double>(blockLimit * BlockFrames) / 48000.0;
  const int width = 40;
  const int filled = blockLimit ? static_cast<int>(width * blocksDone / blockLimit) : 0;
  std::fprintf(stderr, "\r[%-*.*s] %7.1f s of at most %.1f s", width, filled,
               "########################################", seconds, total);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Renders an XM module into a sound file, block by block as the player plays it."};
  app.allow_windows_style_options(false);  // paths start with "/" under wine
  std::string input, output;
  double seconds = 0;
  uint64_t blocks = 0;
  bool loop = false, raw = false, trace = false, embedded = false;
  uint32_t volumeLevel = MaxVolumeLevel;
  std::vector<std::string> files;
  app.add_option("files", files, "MODULE OUTPUT: the XM module and the sound file to write (.wav, .flac, or - for "
                                 "standard output); with --embedded only OUTPUT")
      ->required()
      ->expected(1, 2);
  app.add_flag("--embedded", embedded, "render the song built into this program instead of a file");
  auto* secondsOption = app.add_option("--seconds", seconds, "render this many seconds")->check(CLI::PositiveNumber);
  app.add_option("--blocks", blocks, "render this many blocks of 1024 frames")->excludes(secondsOption);
  app.add_flag("--loop", loop, "keep going past the end of the order list");
  app.add_option("--volume", volumeLevel, "output volume level, 0..25 (25 is unity)")->check(CLI::Range(0u, MaxVolumeLevel));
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

  platform::HeapHandle heap = platform::CreatePrivateHeap();
  if (!heap || !LoadSong(embedded ? std::string() : input, heap)) {
    std::fprintf(stderr, "quandrel-render: %s: not a playable XM module\n", name.c_str());
    platform::DestroyPrivateHeap(heap);
    return 1;
  }

  const uint64_t blockLimit = blocks ? blocks
                                     : static_cast<uint64_t>(std::ceil((seconds > 0 ? seconds : DefaultLimitSeconds) *
                                                                       48000.0 / BlockFrames));
  stream.stopAtEnd = !loop;
  stream.outputVolume = VolumeForLevel(volumeLevel);
  const bool progress = !trace && isatty(fileno(stderr));
  std::fprintf(stderr, "%s: \"%s\", %u order positions, %u channels\n", name.c_str(), title.text, song.songLength,
               song.channelCount);

  tools::SoundFile file;
  std::string error;
  if (!file.Open(output, tools::FormatFor(output, raw), error)) {
    std::fprintf(stderr, "quandrel-render: %s\n", error.c_str());
    platform::DestroyPrivateHeap(heap);
    return 1;
  }

  tools::TickTrace tickTrace{stderr, 0};
  const TickObserver observer{tools::TraceTick, &tickTrace};
  uint64_t done = 0;
  bool ended = false, written = true;
  while (done < blockLimit && written) {
    tickTrace.blockStartFrame = done * BlockFrames;
    const uint32_t block = stream.nextBlock;
    if (RenderBlock(song, stream, mixBuffer, trace ? &observer : nullptr) == BlockResult::SongEnded) {
      ended = true;
      break;
    }
    written = file.Write(stream.outputBuffer + block * BlockBytes, BlockBytes);
    ++done;
    if (progress && done % 64 == 0) ShowProgress(done, blockLimit);
  }
  if (progress) std::fputc('\n', stderr);
  platform::DestroyPrivateHeap(heap);

  if (!written || !file.Commit(error)) {
    std::fprintf(stderr, "quandrel-render: %s\n", written ? error.c_str() : "cannot write the output");
    return 1;
  }
  std::fprintf(stderr, "%.3f s rendered (%llu blocks)%s\n", static_cast<double>(done * BlockFrames) / 48000.0,
               static_cast<unsigned long long>(done), ended ? ", to the end of the song" : "");
  return 0;
}
