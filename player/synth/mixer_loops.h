// What happens at a voice's loop boundary, and where a silent voice is after a run of frames.
#pragma once

#include <cstdint>

#include "player/model/song_model.h"
#include "player/synth/mixer.h"
#include "player/synth/mixer_kernels.h"
#include "player/synth/voice.h"

namespace quandrel::mixing {

// The voice's step, raised to `minimumStep` first when it is below 32 units.
inline uint64_t StepOf(Voice& voice, uint64_t minimumStep) {
  if (voice.step / 32 == 0) voice.step = minimumStep;
  return voice.step;
}

// Frames to the boundary, distance / step rounded up, where it is known to fit 32 bits (the
// boundary lies within the run). With a step below 2^32 x86's division of a 64-bit value by a
// 32-bit one gives it, much cheaper than a 64-bit division (a library call on 32-bit x86).
inline uint32_t FramesToReach(uint64_t distance, uint64_t step) {
#if defined(QUANDREL_MIX_X86)
  if (step <= UINT32_MAX) {
    uint32_t quotient, remainder;
    asm("divl %[divisor]"
        : "=a"(quotient), "=d"(remainder)
        : "a"(static_cast<uint32_t>(distance)),
          "d"(static_cast<uint32_t>(distance >> 32)), [divisor] "rm"(static_cast<uint32_t>(step)));
    return quotient + (remainder != 0 ? 1 : 0);
  }
#endif
  return static_cast<uint32_t>(distance / step + (distance % step != 0 ? 1 : 0));
}

// An idle voice: skipped by the mixer until a note start takes it.
inline void StopVoice(Voice& voice) {
  voice.sample = nullptr;
  voice.position = 0;
  voice.fraction = 0;
}

// Boundary handling after a segment that reached the boundary: a forward loop wraps, a
// ping-pong loop turns, anything else stops the voice. Returns false when the voice stopped.
bool CrossBoundary(Voice& voice, const SampleHeader& sample);

// distance mod (period frames), for 32.32 values: the whole parts are below 2^32 (positions are
// 32-bit), so a 32-bit remainder does, and the fraction is kept.
inline uint64_t Remainder(uint64_t distance, uint32_t periodFrames) {
  return Frames(static_cast<uint32_t>(distance >> FractionBits) % periodFrames) | static_cast<uint32_t>(distance);
}

// The same for the distance past a boundary just reached, which a step shorter than the period
// keeps within one period: then no division.
inline uint64_t RemainderPastBoundary(uint64_t distance, uint32_t periodFrames) {
  return distance >> FractionBits < periodFrames ? distance : Remainder(distance, periodFrames);
}

// Moves a voice that plays toward the boundary of its loop (forward or ping-pong) on by `frames`
// output frames at once, to the position, fraction and direction that mixing them segment by
// segment leaves, however many loop crossings lie between: the cost is the same for every run.
// Returns false, and leaves the voice as it was, for any other voice (no loop, beyond its
// boundary, or moving forward past the loop end toward the sample's end); the segments do those.
//
// Each wrap of a forward loop takes whole loop lengths off a position that has reached the loop
// end, so after the first one the position is the loop start plus the travel beyond the loop end,
// modulo the loop length. A ping-pong loop is the same over twice its length once unfolded: at
// u in 0..2L (32.32) past the loop start the voice plays forward at loopStart + u below L, and
// backward at the mirror image 2 * loopEnd - 2^-32 - (loopStart + u) from L on; every turn leaves
// u as it was, modulo 2L. One unfolded place, 2L - 2^-32, is two states: backward exactly on the
// loop start, or forward 2^-32 before it once that turn is made. The segments leave the second
// after a backward pass that ends exactly on the loop start, which is when the step is below L
// (the frame before started backward at 2L - 2^-32 - step); after any other last pass, the first.
//
// A ping-pong voice's direction after a run is as good as random, so the move is computed with
// masks rather than branches on the direction: a mispredicted branch would cost more than the
// whole move. Inline, as for a silent voice the call would be a good part of the cost.
inline bool SkipFrames(Voice& voice, const SampleHeader& sample, uint32_t frames, uint64_t minimumStep) {
  const bool pingPong = sample.loopMode == LoopPingPong;
  if ((!pingPong && sample.loopMode != LoopForward) || sample.loopLength == 0) return false;
  const int64_t loopStart = sample.loopStart;
  const int64_t loopEnd = loopStart + sample.loopLength;
  const int64_t whole = voice.position;
  const bool backward = voice.backwards != 0;
  if (!((whole < loopEnd) & ((!backward) | (pingPong & (whole >= loopStart))))) return false;

  const uint64_t step = StepOf(voice, minimumStep);
  uint64_t travel;
  if (__builtin_mul_overflow(step, uint64_t{frames}, &travel)) return false;
  const uint64_t back = 0 - uint64_t{backward};  // all ones when playing backward
  const Position position = PositionOf(voice);
  const uint64_t start = Frames(loopStart);
  const uint64_t end = Frames(loopEnd);
  const uint64_t distance = ((position - start) & back) | ((end - position) & ~back);
  if (travel < distance) {  // the boundary lies beyond these frames
    SetPosition(voice, position + (((0 - travel) & back) | (travel & ~back)));
    return true;
  }
  const uint64_t past = travel - distance;  // travel beyond the first boundary
  if (!pingPong) {
    SetPosition(voice, start + Remainder(past, sample.loopLength));
    return true;
  }
  const uint64_t span = end - start;
  uint64_t unfolded = span + (back & (span - 1)) + Remainder(past, 2 * sample.loopLength);
  unfolded -= (0 - uint64_t{unfolded >= 2 * span}) & (2 * span);
  const bool exactlyOnStart = unfolded == 2 * span - 1 && step < span;  // forward, 2^-32 before it
  const uint64_t nowBack = 0 - uint64_t{unfolded >= span && !exactlyOnStart};
  const Position forward = exactlyOnStart ? start - 1 : start + unfolded;
  voice.backwards = static_cast<uint8_t>(nowBack & 1);
  SetPosition(voice, ((2 * end - 1 - (start + unfolded)) & nowBack) | (forward & ~nowBack));
  return true;
}

}  // namespace quandrel::mixing
