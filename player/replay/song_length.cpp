/*
 * Runs real sequencer ticks on the scratch state and sums their frames, so tempo changes count as
 * they occur.
 */
#include "player/replay/song_length.h"

#include <algorithm>

#include "player/replay/sequencer.h"

namespace quandrel {

uint64_t LengthProbeTicks(const SongModel& song) {
  constexpr uint64_t ChannelTicks = uint64_t{1} << 24;
  constexpr uint64_t Ticks = uint64_t{1} << 22;
  // 64 channels get 2^18 ticks; up to 4 get the full 2^22. The max avoids dividing by zero.
  return std::min(ChannelTicks / std::max<uint32_t>(song.channelCount, 1), Ticks);
}

SongLength MeasureSongLength(const SongModel& song, PlaybackState& scratch, SongEnd end, int64_t frameLimit,
                             uint64_t tickLimit, ControlMailbox* start) {
  StartSong(song, scratch, end);
  SongLength length;
  while (length.frames < frameLimit && length.ticks < tickLimit) {
    if (NextTick(song, scratch, start) == TickResult::SongEnded) {
      length.ended = true;
      break;
    }
    ++length.ticks;
    // Read after the tick, which may change it; the last tick can carry the total past frameLimit.
    length.frames += scratch.samplesPerTick;
  }
  length.passEnd = scratch.lastPassEnd;
  length.loops = length.ended && scratch.passesPlayed > 0 && !scratch.lastPassEnd.restarted;
  length.rowFrames = int64_t{scratch.speed} * scratch.samplesPerTick;
  return length;
}

}  // namespace quandrel
