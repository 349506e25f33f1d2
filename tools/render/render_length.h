// How long a rendering runs, chosen here alone: one pass of the song by default (to its end, or to
// its first jump back to an order position already played), N passes with --repeat N or --loop N,
// on without end with --loop; --seconds or --blocks where given; an hour at most otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "include/quandrel/quandrel.h"
#include "tools/common/song_description.h"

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
  uint32_t passes = 1;          // 0: for ever
  uint64_t expectedBlocks = 0;  // where the progress bar ends
  uint64_t mostFrames = 0;      // the longest the rendering can be
  // The song's ticks were too many to count within the budget, and nothing else bounds the
  // rendering: it stops where the counting stopped.
  bool stopsAtTickBudget = false;
  bool loops = false;       // a song that ends by its rule ends by jumping back
  std::string description;  // the rendering's length in words
};

// Sets the song's passes and frame limit for the request, and measures it (the sequencer alone,
// within a budget of ticks), so the description and the bar cost a small part of the rendering at
// most. Where the budget runs out and no --seconds or --blocks bound the rendering, the song ends
// there too: a hostile tempo cannot make the default pass cost more than that budget of ticks.
// `start` puts the song where the rendering starts, once its passes and limit are set. `rate` is
// the one the song was opened at.
RenderLength PlanLength(const LengthRequest& request, quandrel_song& song, uint32_t rate,
                        const std::function<void(quandrel_song&)>& start);

// The library's measure of a song opened at `rate`, as the tools' texts take it.
MeasuredLength MeasuredFromLibrary(const quandrel_length& length, uint32_t rate);

}  // namespace quandrel::tools
