#include "player/synth/mixer_loops.h"

#include <algorithm>

#include "player/synth/mixer_kernels.h"

namespace quandrel::mixing {

namespace {

// Ping-pong turn of a voice that has reached a loop boundary: the 32.32 position mirrors about
// the boundary less 2^-32 frame, and keeps mirroring at the other end while it lies outside the
// loop (steps longer than the loop). The mirrors repeat with period 2 * loop length, so the
// final position is found with one remainder rather than turn after turn.
void TurnPingPong(Voice& voice, int64_t loopStart, int64_t loopEnd) {
  const Position position = PositionOf(voice);
  const uint64_t span = Frames(loopEnd - loopStart);
  const uint64_t start = Frames(loopStart);
  const uint64_t end = Frames(loopEnd);
  Position turned;
  if (!voice.backwards) {
    const uint64_t past = (position - end) % (2 * span);  // the position lies at or past the end
    voice.backwards = past < span ? 1 : 0;
    turned = past < span ? end - 1 - past : start + (past - span);
  } else {
    const uint64_t below = start - position;  // the position lies at or before the start
    if (below == 0) {
      voice.backwards = 0;
      turned = start - 1;  // position start - 1, fraction 0xFFFFFFFF; -1 for a loop from frame 0
    } else {
      const uint64_t past = (below - 1) % (2 * span);
      voice.backwards = past < span ? 0 : 1;
      turned = past < span ? start + past : end + span - 1 - past;
    }
  }
  SetPosition(voice, turned);
}

// distance mod (period frames), for 32.32 values: the whole parts are below 2^32, so a 32-bit
// remainder does, and the fraction is kept.
uint64_t Remainder(uint64_t distance, uint32_t periodFrames) {
  return Frames(static_cast<uint32_t>(distance >> FractionBits) % periodFrames) | static_cast<uint32_t>(distance);
}

}  // namespace

bool CrossBoundary(Voice& voice, const SampleHeader& sample) {
  const int64_t loopStart = sample.loopStart;
  const int64_t loopLength = sample.loopLength;
  const int64_t loopEnd = loopStart + loopLength;
  // A loop of length 0 breaks the loader's invariants; it plays as no loop rather than divide by 0.
  if (sample.loopMode == LoopForward && loopLength > 0) {
    const int64_t position = voice.position;
    voice.position = static_cast<int32_t>(position > loopEnd ? loopStart + (position - loopEnd) % loopLength
                                                             : std::max<int64_t>(position - loopLength, 0));
    return true;
  }
  if (sample.loopMode == LoopPingPong && loopLength > 0) {
    TurnPingPong(voice, loopStart, loopEnd);
    return true;
  }
  voice.sample = nullptr;
  voice.position = 0;
  voice.fraction = 0;
  return false;
}

// Each wrap of a forward loop takes whole loop lengths off a position that has reached the loop
// end, so after the first one the position is the loop start plus the travel beyond the loop end,
// modulo the loop length. A ping-pong loop is the same over twice its length once unfolded: at
// u in 0..2L (32.32) past the loop start the voice plays forward at loopStart + u below L, and
// backward at the mirror image 2 * loopEnd - 2^-32 - (loopStart + u) from L on; every turn leaves
// u as it was, modulo 2L. One unfolded place, 2L - 2^-32, is two states: backward exactly on the
// loop start, or forward 2^-32 before it once that turn is made. The segments leave the second
// after a backward pass that ends exactly on the loop start, which is when the step is below L
// (the step before it started backward from 2L - 2^-32 - step); after any other last pass, the first.
bool SkipFrames(Voice& voice, const SampleHeader& sample, uint32_t frames) {
  const bool pingPong = sample.loopMode == LoopPingPong;
  const int64_t loopStart = sample.loopStart;
  const int64_t loopLength = sample.loopLength;
  const int64_t loopEnd = loopStart + loopLength;
  if ((!pingPong && sample.loopMode != LoopForward) || loopLength <= 0) return false;
  const int64_t whole = voice.position;
  if (voice.backwards ? !pingPong || whole < loopStart || whole >= loopEnd : whole >= loopEnd) return false;

  const uint64_t step = StepOf(voice);
  const Position position = PositionOf(voice);
  const uint64_t distance = voice.backwards ? position - Frames(loopStart) : Frames(loopEnd) - position;
  uint64_t travel;
  if (__builtin_mul_overflow(step, uint64_t{frames}, &travel)) return false;
  if (travel < distance) {  // the boundary lies beyond these frames
    SetPosition(voice, voice.backwards ? position - travel : position + travel);
    return true;
  }
  const uint64_t past = travel - distance;  // travel beyond the first boundary
  const uint32_t length = static_cast<uint32_t>(loopLength);
  if (!pingPong) {
    SetPosition(voice, Frames(loopStart) + Remainder(past, length));
    return true;
  }
  const uint64_t span = Frames(loopLength);
  uint64_t unfolded = (voice.backwards ? 2 * span - 1 : span) + Remainder(past, 2 * length);
  if (unfolded >= 2 * span) unfolded -= 2 * span;
  if (unfolded < span) {
    voice.backwards = 0;
    SetPosition(voice, Frames(loopStart) + unfolded);
  } else if (unfolded == 2 * span - 1 && step < span) {
    voice.backwards = 0;
    SetPosition(voice, Frames(loopStart) - 1);
  } else {
    voice.backwards = 1;
    SetPosition(voice, 2 * Frames(loopEnd) - 1 - (Frames(loopStart) + unfolded));
  }
  return true;
}

}  // namespace quandrel::mixing
