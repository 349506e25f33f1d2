// How long a song plays: its ticks run without mixing, on a playback state of the caller's, until
// the SongEnd rule ends it or a limit is reached. The model is only read, so a song can be
// measured before or while it is rendered from the same model.
#pragma once

#include <cstdint>

#include "player/model/song_model.h"
#include "player/replay/control_mailbox.h"
#include "player/replay/playback_state.h"

namespace quandrel {

struct SongLength {
  bool ended = false;     // the rule ended the song within the limits
  bool loops = false;     // ended, and its last pass ended by a jump back rather than the restart
  int64_t frames = 0;     // output frames up to the end (or to the limit)
  uint64_t ticks = 0;     // ticks run
  PassEnd passEnd;        // where the last pass ended, when one did
  int64_t rowFrames = 0;  // frames of one row at the speed and tempo where it stopped
};

// What a length probe may spend on `song`: 2^24 channel ticks (an hour of a 64-channel song at
// BPM 125 and more), and 2^22 ticks whatever the channel count (ten hours of any song at BPM
// 255), as each tick costs something of its own. A song whose ticks are a few frames long (a
// hostile tempo) runs out of it long before its hour. Renderers bound a song's default pass by
// the same budget.
uint64_t LengthProbeTicks(const SongModel& song);

// Plays `song` from its start on `scratch` (which is set up anew) with the rule `end`, for at most
// `frameLimit` output frames and `tickLimit` ticks. Neither ended: still going at a limit.
// `start`, when given, carries a jump request taken at the first row start: the song measured
// from that order position.
SongLength MeasureSongLength(const SongModel& song, PlaybackState& scratch, SongEnd end, int64_t frameLimit,
                             uint64_t tickLimit, ControlMailbox* start = nullptr);

}  // namespace quandrel
