// How long a rendering runs, chosen here alone: one pass of the song by default (to its end, or to
// its first jump back to an order position already played), N passes with --repeat N or --loop N,
// on without end with --loop; --seconds or --blocks where given; an hour at most otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "player/model/song_model.h"
#include "player/replay/playback_state.h"

namespace quandrel::tools {

// The last safeguard when neither --seconds nor --blocks is given.
inline constexpr double LimitSeconds = 3600;
// --loop without a count, and without --seconds or --blocks.
inline constexpr double LoopSeconds = 600;

struct LengthRequest {
  double seconds = 0;   // 0: not given
  uint64_t blocks = 0;  // 0: not given
  bool loop = false;    // --loop or --repeat given
  uint32_t passes = 1;  // with loop: passes to play, 0 for no end
};

struct RenderLength {
  uint64_t blockLimit = 0;      // no more blocks than this
  SongEnd end;                  // where the song itself stops the rendering
  uint64_t expectedBlocks = 0;  // where the progress bar ends
  uint64_t mostFrames = 0;      // the longest the rendering can be
  // The song's ticks were too many to count within the budget, and nothing else bounds the
  // rendering: it stops where the counting stopped.
  bool stopsAtTickBudget = false;
  std::string description;  // the rendering's length in words
};

// Measures the song on `song` itself (the sequencer alone, within a budget of ticks), so the
// description and the bar cost a small part of the rendering at most. Where the budget runs out
// and no --seconds or --blocks bound the rendering, it ends there too: a hostile tempo cannot make
// the default pass cost more than the same budget of ticks.
RenderLength PlanLength(const LengthRequest& request, const SongModel& song);

}  // namespace quandrel::tools
