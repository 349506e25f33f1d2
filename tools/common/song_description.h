// How the tools tell a user about a song: its title, and its length, measured with the sequencer
// alone within a budget of ticks, so that a hostile tempo cannot make a tool slow to start.
#pragma once

#include <cstdint>
#include <string>

#include "player/model/song_model.h"
#include "player/replay/playback_state.h"
#include "player/replay/song_length.h"

namespace quandrel::tools {

// The module's name without the spaces XM pads it with.
std::string TitleText(const SongTitle& title);

// m:ss.t of `frames` at `rate` frames a second, rounded to the tenth.
std::string FramesClock(int64_t frames, uint32_t rate);

struct MeasuredLength {
  SongLength length;
  bool budgetSpent = false;  // not ended because the tick budget ran out before frameLimit
  // The frames' rate: the engine's own where the engine measured, the song's where the library did.
  uint32_t rate = StandardRate.framesPerSecond;
};

// Plays `song` from its start with the rule `end`, without mixing, for at most `frameLimit`
// output frames at the engine's own rate and a few tenths of a second.
MeasuredLength MeasureLength(const SongModel& song, SongEnd end, int64_t frameLimit);

// "1:22.8, to the end of the song", "0:15.3; the song loops there: order 1 row 63 goes back to
// order 1 row 0", "length unknown (too many ticks to count in advance)" or "longer than 60:00.0"
// (the limit), with " for N passes" after the time when `end` asks for more than one; frames at
// the measure's rate.
std::string DescribeLength(const MeasuredLength& measured, const SongEnd& end, int64_t frameLimit);

}  // namespace quandrel::tools
