// Plays each module given on the command line tick by tick, without mixing, for one pass (as the
// renderer plays it by default) and prints how long it lasts: the output frames up to the row start
// that would go past the last order position or back to an order position already played, at the
// rate given (--rate HZ, default 48000). One line per file: path; "end" (the order list ran out),
// "loops" (it jumped back) or "unbounded" (neither within two hours); the seconds; the seconds of
// one row at the speed and tempo there; and 1 when the last order entry names a pattern that the
// file does not store (0 otherwise). Or path and "unloadable".
#include "player/replay/song_length.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "player/loaded_song.h"
#include "player/synth/output_rate.h"
#include "player/synth/pitch.h"

namespace {

using namespace quandrel;

void Measure(const char* path, uint32_t rate) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  LoadedSong song;
  if (!song.LoadFromMemory(bytes.data(), bytes.size())) {
    std::printf("%s unloadable\n", path);
    return;
  }
  // The file's stored pattern count, at offset 70 of the header.
  const uint32_t storedPatterns = bytes.size() > 71 ? uint32_t{bytes[70]} | uint32_t{bytes[71]} << 8 : 0;
  const SongModel& model = song.model;
  const int lastPatternMissing = model.orderTable[model.songLength - 1] >= storedPatterns ? 1 : 0;
  static PlaybackState scratch;
  scratch.rate = OutputRateOf(rate);
  // Two hours of song time: far past the end of any song that ends.
  const int64_t frameLimit = int64_t{2} * 3600 * rate;
  const SongLength length = MeasureSongLength(model, scratch, SongEnd{.passes = 1}, frameLimit, UINT64_MAX);
  std::printf("%s %s %.3f %.3f %d\n", path, !length.ended ? "unbounded" : (length.loops ? "loops" : "end"),
              static_cast<double>(length.frames) / rate, static_cast<double>(length.rowFrames) / rate,
              lastPatternMissing);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rate = 48000;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--rate") == 0) {
    rate = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    first = 3;
  }
  if (rate < LowestFrameRate || rate > HighestFrameRate) {
    std::fprintf(stderr, "usage: %s [--rate HZ] FILE...   (HZ from %u to %u)\n", argv[0], LowestFrameRate,
                 HighestFrameRate);
    return 2;
  }
  for (int i = first; i < argc; ++i) Measure(argv[i], rate);
  return 0;
}
