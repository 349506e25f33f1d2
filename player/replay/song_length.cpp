#include "player/replay/song_length.h"

#include "player/replay/sequencer.h"

namespace quandrel {

SongLength MeasureSongLength(Song& song, int64_t frameLimit) {
  SongLength length;
  int64_t frames = 0, firstJumpBack = -1, rowFramesAtJump = 0;
  int32_t lastOrder = -1;
  while (frames < frameLimit) {
    const bool rowStart = song.tick == 0;
    if (NextTick(song, true) == TickResult::SongEnded) {
      length.ended = true;
      length.frames = frames;
      length.rowFramesThere = int64_t{song.speed} * song.samplesPerTick;
      return length;
    }
    if (rowStart) {
      if (firstJumpBack < 0 && song.orderPos < lastOrder) {
        firstJumpBack = frames;
        rowFramesAtJump = int64_t{song.speed} * song.samplesPerTick;
      }
      lastOrder = song.orderPos;
    }
    frames += song.samplesPerTick;
  }
  // Still going at the limit: a song that jumped back on the way is one that never ends.
  length.loops = firstJumpBack >= 0;
  length.frames = length.loops ? firstJumpBack : frames;
  length.rowFramesThere = length.loops ? rowFramesAtJump : int64_t{song.speed} * song.samplesPerTick;
  return length;
}

}  // namespace quandrel
