// libFuzzer target: arbitrary bytes through the memory source into the loader; whatever loads
// must keep the model's invariants, and every frame of every sample must lie in its block.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quandrel::LoadedSong song;
  if (fuzz::LoadForFuzzing(song, data, size)) {
    volatile uint32_t sink = fuzz::CheckModel(song.model);
    (void)sink;
  }
  return 0;
}
