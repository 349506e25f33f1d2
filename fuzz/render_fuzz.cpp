// libFuzzer target: what loads from arbitrary bytes is played for a bounded number of blocks, so
// the replay engine and the mixer meet hostile modules too; every tick runs under the sanitizers.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_song.h"
#include "player/mix_buffer.h"
#include "player/output_stream.h"

namespace {

using namespace quandrel;

// About a fifth of a second: enough for rows, effects, envelopes and note starts to run.
constexpr int RenderedBlocks = 8;

LoadedSong song;
OutputStream stream;
PlaybackState playback;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::LoadForFuzzing(song, data, size)) return 0;
  StartSong(song.model, playback, SongEnd{.atOrderListEnd = true});
  stream.nextBlock = 0;
  for (int block = 0; block < RenderedBlocks; ++block) {
    if (RenderBlock(song.model, playback, stream, mixBuffer) == BlockResult::SongEnded) break;
  }
  return 0;
}
