#include "player/synth/mixer.h"

#include <algorithm>

#include "player/model/song_model.h"
#include "player/synth/mixer_kernels.h"
#include "player/synth/mixer_loops.h"

namespace quandrel {

namespace {

using mixing::Frames;
using mixing::PositionOf;
using mixing::Segment;
using mixing::SetPosition;

// A new ramp toward the targets when none runs or the targets changed; a ramp in progress with
// unchanged targets goes on.
inline void SetUpRamp(Voice& voice) {
  const uint32_t packed = voice.targetLeft * 65536u + voice.targetRight;
  if (voice.rampFrames != 0 && packed == voice.rampTargets) return;
  // The shift rounds toward minus infinity, so a ramp ends up to 127 units short of a rising
  // target or past a falling one; the next set-up then finds deltas of 0.
  const auto delta = [](uint32_t target, int32_t gain) {
    return static_cast<int32_t>((int64_t{target} * RampFrames - gain) >> 7);
  };
  static_assert(RampFrames == 1 << 7);
  voice.rampTargets = packed;
  voice.rampDeltaRight = delta(voice.targetRight, voice.gainRight);
  voice.rampDeltaLeft = delta(voice.targetLeft, voice.gainLeft);
  voice.rampFrames = (voice.rampDeltaRight != 0 || voice.rampDeltaLeft != 0) ? RampFrames : 0;
}

// Silent for good (the old voice after a hand-over, once its ramp is over): it only moves on.
bool Silent(const Voice& voice) {
  return (static_cast<uint32_t>(voice.gainLeft) | static_cast<uint32_t>(voice.gainRight) | voice.targetLeft |
          voice.targetRight | voice.rampFrames) == 0;
}

// Mixes `count` frames of a segment with the widest kernel this CPU and the segment allow.
void MixSegment(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (segment.gainLeft == 0 && segment.gainRight == 0 && segment.deltaLeft == 0 && segment.deltaRight == 0) {
    const uint64_t distance = segment.step * count;  // silent: only the position moves
    segment.position = segment.backward ? segment.position - distance : segment.position + distance;
    return;
  }
#if defined(QUANDREL_MIX_X86)
  const uint32_t beforeZero = mixing::FramesBeforeZero(segment, count);
  if (beforeZero > 0) {
    mixing::MixFramesScalar(frames, segment, out, beforeZero);
    out += 2 * beforeZero;
    count -= beforeZero;
    if (count == 0) return;
  }
  if (!mixing::VectorGainsFit(segment, count)) {
    mixing::MixFramesScalar(frames, segment, out, count);
  } else if (useAvx2) {
    mixing::MixFramesAvx2(frames, segment, out, count);
  } else {
    mixing::MixFramesSse2(frames, segment, out, count);
  }
#else
  mixing::MixFramesScalar(frames, segment, out, count);
#endif
}

void MixVoice(Voice& voice, uint32_t* out, uint32_t frameCount) {
  const SampleHeader& sample = *voice.sample;
  const int64_t loopStart = sample.loopStart;
  const int64_t loopEnd = loopStart + sample.loopLength;
  uint32_t framesLeft = frameCount;
  while (framesLeft > 0) {
    if (Silent(voice) && mixing::SkipFrames(voice, sample, framesLeft)) {
      // What the first segment's SetUpRamp leaves a silent voice: no ramp, for targets 0.
      voice.rampTargets = 0;
      voice.rampDeltaLeft = voice.rampDeltaRight = 0;
      return;
    }
    // Distance to the boundary in 32.32. The whole parts differ by less than 2^32 (lengths are
    // below 2^22, positions 32-bit), so the shifted difference fits 64 bits.
    const int64_t whole = voice.position;
    uint64_t distance;
    if (!voice.backwards) {
      const int64_t boundary = whole < loopEnd ? loopEnd : int64_t{sample.length};
      if (boundary < whole || (boundary == whole && voice.fraction != 0)) return;  // beyond it
      distance = Frames(boundary - whole) - voice.fraction;
    } else {
      // Only a ping-pong turn makes a voice play backward, and it leaves the voice inside the
      // loop; anything else would read past the loop end and is treated as beyond the boundary.
      if (whole < loopStart || whole >= loopEnd) return;
      distance = Frames(whole - loopStart) + voice.fraction;
    }
    const uint64_t step = mixing::StepOf(voice);

    if (distance > 0) {
      // Frames to the boundary, distance / step rounded up, divided out only when the boundary
      // lies within the run.
      uint64_t travel;
      const bool reached = __builtin_mul_overflow(step, uint64_t{framesLeft}, &travel) || travel >= distance;
      const uint32_t n = reached ? mixing::FramesToReach(distance, step) : framesLeft;
      SetUpRamp(voice);
      const bool ramp = voice.rampFrames != 0;
      const uint32_t count = ramp ? std::min<uint32_t>(n, voice.rampFrames) : n;

      Segment segment{.position = PositionOf(voice),
                      .step = step,
                      .backward = voice.backwards != 0,
                      .readableFrames = sample.length + SpareFrames,
                      .gainLeft = voice.gainLeft,
                      .gainRight = voice.gainRight,
                      .deltaLeft = voice.rampDeltaLeft,
                      .deltaRight = voice.rampDeltaRight};
      MixSegment(sample.frames, segment, out, count);
      SetPosition(voice, segment.position);
      voice.gainLeft = segment.gainLeft;
      voice.gainRight = segment.gainRight;
      out += 2 * count;
      framesLeft -= count;

      if (ramp) {
        voice.rampFrames = static_cast<uint16_t>(voice.rampFrames - count);
        if (voice.rampFrames == 0) {
          voice.rampDeltaLeft = 0;
          voice.rampDeltaRight = 0;
          if (count < n) continue;  // the ramp ended before the boundary or the run's end
        }
      }
      if (!reached) return;
    }
    if (!mixing::CrossBoundary(voice, sample)) return;
  }
}

}  // namespace

void MixVoices(Voice* voices, uint32_t voiceCount, int32_t* out, uint32_t frameCount) {
  // The accumulator's words are added as unsigned, so that the sums wrap as defined.
  uint32_t* const sums = reinterpret_cast<uint32_t*>(out);
  for (uint32_t i = 0; i < voiceCount; ++i) {
    if (voices[i].sample != nullptr) MixVoice(voices[i], sums, frameCount);
  }
}

}  // namespace quandrel
