// Plays each module given on the command line tick by tick, without mixing, and prints how long
// it runs until the song-end stop: the output frames of every tick before the one at which the
// order list is exhausted, at 48000 frames per second. A song that jumps back before it ever
// reaches the end plays on for ever; for those it prints the time of the first jump to an
// earlier order position instead. One line per file: path; "end", "loops", or "unbounded" for a
// song that neither ended nor jumped back within two hours; the seconds; the seconds of one row
// at the speed and tempo there; and 1 when the last order entry names a pattern that the file
// does not store (0 otherwise). Or path and "unloadable".
#include "player/replay/song_length.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/heap.h"
#include "player/loader/load_module.h"
#include "player/module_source.h"
#include "player/synth/pitch.h"

namespace {

using namespace quandrel;

// Two hours of song time: far past the end of any song that ends.
constexpr int64_t FrameLimit = int64_t{2} * 3600 * OutputRate;

void* Allocate(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
}

void Measure(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  platform::HeapHandle heap = platform::CreatePrivateHeap();
  Song song{};
  SongTitle title{};
  ModuleSource source;
  SetUpMemorySource(source, bytes.data(), static_cast<uint32_t>(bytes.size()));
  const int loaded = LoadModule(song, title, source, SongAllocator{&Allocate, heap});
  Close(source);
  if (!loaded) {
    std::printf("%s unloadable\n", path);
    platform::DestroyPrivateHeap(heap);
    return;
  }
  // The file's stored pattern count, at offset 70 of the header.
  const uint32_t storedPatterns = bytes.size() > 71 ? uint32_t{bytes[70]} | uint32_t{bytes[71]} << 8 : 0;
  const int lastPatternMissing = song.orderTable[song.songLength - 1] >= storedPatterns ? 1 : 0;
  const SongLength length = MeasureSongLength(song, FrameLimit);
  const int64_t time = length.frames;
  const int64_t rowFrames = length.rowFramesThere;
  std::printf("%s %s %.3f %.3f %d\n", path, length.ended ? "end" : (length.loops ? "loops" : "unbounded"),
              static_cast<double>(time) / OutputRate, static_cast<double>(rowFrames) / OutputRate, lastPatternMissing);
  platform::DestroyPrivateHeap(heap);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) Measure(argv[i]);
  return 0;
}
