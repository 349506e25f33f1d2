// How long a song plays: ticks run without mixing until the song-end stop; for a song that never
// ends (it jumps back), the time of its first jump back to an earlier order position.
#pragma once

#include <cstdint>

#include "player/loader/song_model.h"

namespace quandrel {

struct SongLength {
  bool ended = false;          // the order list ran out (the song-end stop)
  bool loops = false;          // it did not end within the limit and jumped back on the way
  int64_t frames = 0;          // output frames to the end, or to the first jump back
  int64_t rowFramesThere = 0;  // frames of one row at the speed and tempo there
};

// Plays the freshly loaded `song` tick by tick (it is used up: load it again to play it) for at
// most `frameLimit` frames. Neither ended nor loops: still going at the limit without a jump back.
SongLength MeasureSongLength(Song& song, int64_t frameLimit);

}  // namespace quandrel
