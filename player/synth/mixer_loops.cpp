#include "player/synth/mixer_loops.h"

#include <algorithm>

namespace quandrel::mixing {

namespace {

// Ping-pong turn of a voice that has reached a loop boundary: the 32.32 position mirrors about
// the boundary less 2^-32 frame, and keeps mirroring at the other end while it lies outside the
// loop (steps longer than the loop). The mirrors repeat with period 2 * loop length, so the
// final position is found with one remainder rather than turn after turn.
void TurnPingPong(Voice& voice, int64_t loopStart, int64_t loopEnd) {
  const Position position = PositionOf(voice);
  const uint32_t period = static_cast<uint32_t>(2 * (loopEnd - loopStart));
  const uint64_t span = Frames(loopEnd - loopStart);
  const uint64_t start = Frames(loopStart);
  const uint64_t end = Frames(loopEnd);
  Position turned;
  if (!voice.backwards) {
    const uint64_t past = RemainderPastBoundary(position - end, period);  // the position lies at or past the end
    voice.backwards = past < span ? 1 : 0;
    turned = past < span ? end - 1 - past : start + (past - span);
  } else {
    const uint64_t below = start - position;  // the position lies at or before the start
    if (below == 0) {
      voice.backwards = 0;
      turned = start - 1;  // position start - 1, fraction 0xFFFFFFFF; -1 for a loop from frame 0
    } else {
      const uint64_t past = RemainderPastBoundary(below - 1, period);
      voice.backwards = past < span ? 0 : 1;
      turned = past < span ? start + past : end + span - 1 - past;
    }
  }
  SetPosition(voice, turned);
}

}  // namespace

bool CrossBoundary(Voice& voice, const SampleHeader& sample) {
  const int64_t loopStart = sample.loopStart;
  const int64_t loopLength = sample.loopLength;
  const int64_t loopEnd = loopStart + loopLength;
  // A loop of length 0 breaks the loader's invariants; it plays as no loop rather than divide by 0.
  if (sample.loopMode == LoopForward && loopLength > 0) {
    const int64_t position = voice.position;
    // Past the loop end by less than a loop length, as nearly always: no division.
    const auto beyond = [&] {
      const uint32_t past = static_cast<uint32_t>(position - loopEnd);
      return past < static_cast<uint32_t>(loopLength) ? past : past % static_cast<uint32_t>(loopLength);
    };
    voice.position =
        static_cast<int32_t>(position > loopEnd ? loopStart + beyond() : std::max<int64_t>(position - loopLength, 0));
    return true;
  }
  if (sample.loopMode == LoopPingPong && loopLength > 0) {
    TurnPingPong(voice, loopStart, loopEnd);
    return true;
  }
  StopVoice(voice);
  return false;
}

}  // namespace quandrel::mixing
