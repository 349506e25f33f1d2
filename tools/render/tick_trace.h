// --trace: after every tick, one line per channel with what the replay engine computed, to find
// where a rendering first goes wrong.
#pragma once

#include <cstdint>
#include <cstdio>

#include "player/model/song_model.h"
#include "player/replay/playback_state.h"

namespace quandrel::tools {

struct TickTrace {
  FILE* out;
  uint64_t blockStartFrame;  // output frame at which the block being rendered starts
};

// A TickObserver's afterTick: `context` is a TickTrace.
void TraceTick(const SongModel& song, const PlaybackState& playback, uint32_t frameInBlock, int32_t tick,
               void* context);

}  // namespace quandrel::tools
