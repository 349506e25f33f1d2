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

// A ramp at another rate than 48000 Hz: the change the 128-frame ramp makes, spread over the
// rate's ramp. Each side's delta is its change divided by the frames, rounded toward minus
// infinity; its last (change mod frames) frames, its tail, add one unit more. Out of line: the
// engine's own rate never comes here.
[[gnu::noinline]] void SpreadRamp(Voice& voice, uint32_t rampFrames) {
  const auto spread = [rampFrames](int32_t& delta, uint16_t& tail) {
    const int64_t change = int64_t{delta} * 128;
    const int64_t frames = rampFrames;
    int64_t quotient = change / frames;
    int64_t rest = change - quotient * frames;
    if (rest < 0) {
      --quotient;
      rest += frames;
    }
    delta = static_cast<int32_t>(quotient);
    tail = static_cast<uint16_t>(rest);
  };
  spread(voice.rampDeltaRight, voice.rampTailRight);
  spread(voice.rampDeltaLeft, voice.rampTailLeft);
  voice.rampPhaseEnd = std::max(voice.rampTailRight, voice.rampTailLeft);  // both below rampFrames
}

// A new ramp toward the targets when none runs or the targets changed; a ramp in progress with
// unchanged targets goes on.
inline void SetUpRamp(Voice& voice, uint32_t rampFrames) {
  const uint32_t packed = voice.targetLeft * 65536u + voice.targetRight;
  if (voice.rampFrames != 0 && packed == voice.rampTargets) return;
  // The shift rounds toward minus infinity, so a ramp ends up to 127 units short of a rising
  // target or past a falling one; the next set-up then finds deltas of 0. From a settled gain it
  // ends on the target.
  const auto delta = [](uint32_t target, int32_t gain) {
    return static_cast<int32_t>((int64_t{target} * 128 - gain) >> 7);
  };
  static_assert(StandardRate.rampFrames == 1 << 7);
  voice.rampTargets = packed;
  voice.rampDeltaRight = delta(voice.targetRight, voice.gainRight);
  voice.rampDeltaLeft = delta(voice.targetLeft, voice.gainLeft);
  const bool ramp = voice.rampDeltaRight != 0 || voice.rampDeltaLeft != 0;
  voice.rampFrames = static_cast<uint16_t>(ramp ? rampFrames : 0);
  voice.rampTailRight = voice.rampTailLeft = voice.rampPhaseEnd = 0;
  if (ramp && rampFrames != StandardRate.rampFrames) SpreadRamp(voice, rampFrames);
}

// A side's tail begins: one unit more a frame from here; the next phase ends at the other tail,
// if it lies ahead, or at the ramp's end.
[[gnu::noinline]] void BeginTail(Voice& voice) {
  if (voice.rampTailRight == voice.rampFrames) ++voice.rampDeltaRight;
  if (voice.rampTailLeft == voice.rampFrames) ++voice.rampDeltaLeft;
  const uint16_t right = voice.rampTailRight < voice.rampFrames ? voice.rampTailRight : 0;
  const uint16_t left = voice.rampTailLeft < voice.rampFrames ? voice.rampTailLeft : 0;
  voice.rampPhaseEnd = std::max(right, left);
}

// Silent: no gain, no target and no ramp, as the old voice after a hand-over is once its fade is
// over (it then stops) and a channel at volume 0 (it moves on unheard: its volume may rise again).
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
#if defined(QUANDREL_MIX_AVX512)
  } else if (useAvx512) {
    mixing::MixFramesAvx512(frames, segment, out, count);
#endif
  } else if (useAvx2) {
    mixing::MixFramesAvx2(frames, segment, out, count);
  } else if (useAvx) {
    mixing::MixFramesAvx(frames, segment, out, count);
  } else if (useSse41) {
    mixing::MixFramesSse41(frames, segment, out, count);
  } else {
    mixing::MixFramesSse2(frames, segment, out, count);
  }
#else
  mixing::MixFramesScalar(frames, segment, out, count);
#endif
}

void MixVoice(Voice& voice, uint32_t* out, uint32_t frameCount, const OutputRate& rate) {
  const SampleHeader& sample = *voice.sample;
  const int64_t loopStart = sample.loopStart;
  const int64_t loopEnd = loopStart + sample.loopLength;
  uint32_t framesLeft = frameCount;
  while (framesLeft > 0) {
    if (Silent(voice)) {
      if (voice.handedOver) {
        mixing::StopVoice(voice);
        return;
      }
      if (mixing::SkipFrames(voice, sample, framesLeft, rate.minimumStep)) {
        // What the first segment's SetUpRamp leaves a silent voice: no ramp, for targets 0.
        voice.rampTargets = 0;
        voice.rampDeltaLeft = voice.rampDeltaRight = 0;
        voice.rampTailLeft = voice.rampTailRight = voice.rampPhaseEnd = 0;
        return;
      }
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
    const uint64_t step = mixing::StepOf(voice, rate.minimumStep);

    if (distance > 0) {
      // Frames to the boundary, distance / step rounded up, divided out only when the boundary
      // lies within the run.
      uint64_t travel;
      const bool reached = __builtin_mul_overflow(step, uint64_t{framesLeft}, &travel) || travel >= distance;
      const uint32_t n = reached ? mixing::FramesToReach(distance, step) : framesLeft;
      SetUpRamp(voice, rate.rampFrames);
      const bool ramp = voice.rampFrames != 0;
      const uint32_t count = ramp ? std::min<uint32_t>(n, voice.rampFrames - voice.rampPhaseEnd) : n;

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
        } else if (voice.rampFrames == voice.rampPhaseEnd) {
          BeginTail(voice);
        }
        if (count < n) continue;  // the ramp ended or its tail began before the boundary or the run's end
      }
      if (!reached) return;
    }
    if (!mixing::CrossBoundary(voice, sample)) return;
  }
}

}  // namespace

void MixVoices(Voice* voices, uint32_t voiceCount, int32_t* out, uint32_t frameCount, const OutputRate& rate) {
  // The accumulator's words are added as unsigned, so that the sums wrap as defined.
  uint32_t* const sums = reinterpret_cast<uint32_t*>(out);
  for (uint32_t i = 0; i < voiceCount; ++i) {
    if (voices[i].sample != nullptr) MixVoice(voices[i], sums, frameCount, rate);
  }
}

}  // namespace quandrel
