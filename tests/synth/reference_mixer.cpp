/*
 * Adds each playing voice into an interleaved stereo buffer on top of what it already holds. A
 * voice's position is handled as one signed 64-bit number, whole frames above 32 fraction bits, so
 * stepping and boundary tests are plain integer arithmetic. MixVoice keeps position, gains and
 * ramp in locals and writes them back at the end. At a boundary the position goes back into the
 * voice, CrossBoundary wraps, reflects or stops it there, and it is loaded again.
 */
#include "tests/synth/reference_mixer.h"

#include <algorithm>

#include "player/model/song_model.h"
#include "player/synth/mixer.h"

namespace quandrel::testing {

namespace {

int64_t PositionOf(const Voice& v) { return int64_t{v.position} * (int64_t{1} << 32) + v.fraction; }

void SetPosition(Voice& v, int64_t position) {
  v.position = static_cast<int32_t>(position >> 32);
  v.fraction = static_cast<uint32_t>(position);
}

void TurnAtStart(Voice& v, int64_t start, int64_t length);

// Complementing the fraction makes this an exact mirror of the combined position: with start 10
// and length 4, position 14 fraction 0 becomes 13 fraction 0xFFFFFFFF. An overshoot longer than
// the loop lands before start and turns again, each pair of turns taking off two loop lengths.
void TurnAtEnd(Voice& v, int64_t start, int64_t length) {
  v.position = static_cast<int32_t>(2 * (start + length) - 1 - v.position);
  v.fraction = ~v.fraction;
  v.backwards = 1;
  if (v.position < start) TurnAtStart(v, start, length);
}

// A voice exactly on start 10 with fraction 0 goes to 9 with fraction 0xFFFFFFFF, just before the
// loop.
void TurnAtStart(Voice& v, int64_t start, int64_t length) {
  v.position = static_cast<int32_t>(2 * start - 1 - v.position);
  v.fraction = ~v.fraction;
  v.backwards = 0;
  if (v.position - start >= length) TurnAtEnd(v, start, length);
}

// Returns false when the voice stopped.
bool CrossBoundary(Voice& v, const SampleHeader& s) {
  const int64_t start = s.loopStart;
  const int64_t length = s.loopLength;
  const int64_t end = start + length;
  if (s.loopMode == LoopForward) {
    // With start 10 and length 4, position 14 goes to 10 and 17 to 13; the fraction carries over.
    v.position = static_cast<int32_t>(v.position > end ? start + (v.position - end) % length
                                                       : std::max<int64_t>(v.position - length, 0));
  } else if (s.loopMode == LoopPingPong) {
    v.backwards ? TurnAtStart(v, start, length) : TurnAtEnd(v, start, length);
  } else {
    // The null sample marks the voice as stopped, and later calls skip it.
    v.sample = nullptr;
    v.position = 0;
    v.fraction = 0;
    return false;
  }
  return true;
}

// The voice's state lives in locals while it mixes, as in any plain mixing loop; every frame
// tests the boundary and the ramp.
void MixVoice(Voice& v, int32_t* out, uint32_t frameCount, const OutputRate& rate) {
  const SampleHeader& s = *v.sample;
  const int16_t* frames = s.frames;
  const int64_t loopStart = s.loopStart;
  const int64_t loopEnd = loopStart + s.loopLength;
  const uint32_t packed = v.targetLeft * 65536 + v.targetRight;  // targets hold for the run
  int64_t position = PositionOf(v);
  int32_t gainLeft = v.gainLeft;
  int32_t gainRight = v.gainRight;
  int32_t deltaLeft = v.rampDeltaLeft;
  int32_t deltaRight = v.rampDeltaRight;
  uint32_t rampFrames = v.rampFrames;
  uint32_t rampTargets = v.rampTargets;
  uint32_t tailLeft = v.rampTailLeft;
  uint32_t tailRight = v.rampTailRight;
  bool playing = true;
  const auto cross = [&] {
    SetPosition(v, position);
    playing = CrossBoundary(v, s);
    position = PositionOf(v);
  };

  for (uint32_t frame = 0; frame < frameCount && playing;) {
    const int64_t whole = position >> 32;
    // A forward voice already past the loop end runs on to the sample's end before it crosses.
    const int64_t boundary = (v.backwards ? loopStart : (whole < loopEnd ? loopEnd : int64_t{s.length})) << 32;
    const int64_t distance = v.backwards ? position - boundary : boundary - position;
    if (distance < 0) break;
    if (v.step / 32 == 0) v.step = rate.minimumStep;
    // Crossing here uses up no output frame; the direction may have changed, so the boundary is
    // worked out again.
    if (distance == 0) {
      cross();
      continue;
    }

    if (rampFrames == 0 || packed != rampTargets) {
      rampTargets = packed;
      // The 48000 Hz ramp's change over 128 frames, spread over the rate's ramp: the quotient on
      // every frame, one more on the last (change mod frames) frames of a side.
      const int64_t frames = rate.rampFrames;
      // Rounds the quotient down so the tail is never negative: -128 over 118 frames gives -2 a
      // frame and a tail of 108, and -236 + 108 = -128.
      const auto split = [frames](int64_t change, int32_t& delta, uint32_t& tail) {
        const int64_t floor = change >= 0 ? change / frames : -((-change + frames - 1) / frames);
        delta = static_cast<int32_t>(floor);
        tail = static_cast<uint32_t>(change - floor * frames);
      };
      // Gains are in 1/128 of a target unit; the change is rounded down to a multiple of 128, so a
      // gain less than 128 short of its target stays put.
      const int64_t changeRight = ((int64_t{v.targetRight} * 128 - gainRight) >> 7) * 128;
      const int64_t changeLeft = ((int64_t{v.targetLeft} * 128 - gainLeft) >> 7) * 128;
      split(changeRight, deltaRight, tailRight);
      split(changeLeft, deltaLeft, tailLeft);
      rampFrames = (changeRight != 0 || changeLeft != 0) ? rate.rampFrames : 0;
    }

    // Frame -1 (after a turn at a loop starting at frame 0) reads frame 0.
    const int32_t index = static_cast<int32_t>(whole);
    const int32_t s0 = frames[std::max(index, 0)];
    const int32_t s1 = frames[std::max(index + 1, 0)];
    // Interpolates in 1/64 units: halfway between 100 and 200 gives 6400 + 3200 = 9600, or 150.
    const int64_t value = 64 * int64_t{s0} + ((int64_t{s1 - s0} * (static_cast<uint32_t>(position) >> 1)) >> 25);
    // Divides by 128 with an adjustment for negatives: -64 gives 0 and -65 gives -1. The unsigned
    // result lets the sums below wrap on overflow.
    const auto scale = [](int64_t t) { return static_cast<uint32_t>(((t >> 6) + (t < 0 ? 1 : 0)) >> 1); };
    out[2 * frame] = static_cast<int32_t>(static_cast<uint32_t>(out[2 * frame]) + scale(value * gainLeft));
    out[2 * frame + 1] = static_cast<int32_t>(static_cast<uint32_t>(out[2 * frame + 1]) + scale(value * gainRight));
    gainLeft += deltaLeft;
    gainRight += deltaRight;
    const int64_t step = static_cast<int64_t>(v.step);
    position = v.backwards ? position - step : position + step;
    if (rampFrames != 0 && --rampFrames == 0) {
      deltaLeft = 0;
      deltaRight = 0;
    } else if (rampFrames != 0) {  // from here a side's tail adds one unit more a frame
      if (rampFrames == tailLeft) ++deltaLeft;
      if (rampFrames == tailRight) ++deltaRight;
    }
    ++frame;

    // Crossing right after the step means a voice that ends on the last output frame is already
    // stopped when the call returns.
    if (v.backwards ? position <= boundary : position >= boundary) cross();
  }
  if (playing) SetPosition(v, position);
  v.gainLeft = gainLeft;
  v.gainRight = gainRight;
  v.rampDeltaLeft = deltaLeft;
  v.rampDeltaRight = deltaRight;
  v.rampFrames = static_cast<uint16_t>(rampFrames);
  v.rampTailLeft = static_cast<uint16_t>(tailLeft);
  v.rampTailRight = static_cast<uint16_t>(tailRight);
  v.rampTargets = rampTargets;
}

}  // namespace

void MixVoicesFrameByFrame(Voice* voices, uint32_t voiceCount, int32_t* out, uint32_t frameCount,
                           const OutputRate& rate) {
  for (uint32_t i = 0; i < voiceCount; ++i) {
    if (voices[i].sample != nullptr) MixVoice(voices[i], out, frameCount, rate);
  }
}

}  // namespace quandrel::testing
