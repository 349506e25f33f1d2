// The scalar kernel: one frame at a time, the arithmetic exactly as the voice rules state it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "player/synth/mixer_kernels.h"

namespace quandrel::mixing {

namespace {

static_assert(std::endian::native == std::endian::little, "frames are read in pairs as little-endian words");

// The interpolated sample scaled by 64: 64 * s0 + (s1 - s0) * fraction / 2^32, the weight taken
// at 31 bits and the product at 64.
int64_t Interpolate(int32_t s0, int32_t s1, uint32_t fraction) {
  const int64_t weight = fraction >> 1;
  return 64 * int64_t{s0} + ((int64_t{s1 - s0} * weight) >> 25);
}

// t / 128, rounding down for t >= 0 and nearly toward zero below; truncated to the accumulator's
// 32 bits, in which the sums wrap.
// ((t >> 6) + (t < 0)) >> 1, written as one rounding addition: both give t / 128 rounded down
// for t >= 0 and, below 0, rounded down after adding 64.
uint32_t Scale(int64_t t) { return static_cast<uint32_t>((t + ((t >> 63) & 64)) >> 7); }

int32_t AddGain(int32_t gain, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(gain) + static_cast<uint32_t>(delta));
}

// BelowZero: the positions may lie before frame 0; frame 0 is read in place of the missing frames.
template <bool Backward, bool BelowZero>
void MixFrames(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  Position position = segment.position;
  const uint64_t step = segment.step;
  int32_t gainLeft = segment.gainLeft;
  int32_t gainRight = segment.gainRight;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t s0, s1;
    if constexpr (BelowZero) {
      const int32_t index = WholeOf(position);
      s0 = frames[std::max(index, 0)];
      s1 = frames[std::max(index + 1, 0)];
    } else {
      // Both frames in one 32-bit load: frames are little-endian 16-bit values.
      uint32_t pair;
      std::memcpy(&pair, frames + static_cast<uint32_t>(position >> FractionBits), sizeof pair);
      s0 = static_cast<int16_t>(pair);
      s1 = static_cast<int16_t>(pair >> 16);
    }
    const int64_t v = Interpolate(s0, s1, static_cast<uint32_t>(position));
    out[2 * i] += Scale(v * gainLeft);
    out[2 * i + 1] += Scale(v * gainRight);
    gainLeft = AddGain(gainLeft, segment.deltaLeft);
    gainRight = AddGain(gainRight, segment.deltaRight);
    position = Backward ? position - step : position + step;
  }
  segment.position = position;
  segment.gainLeft = gainLeft;
  segment.gainRight = gainRight;
}

}  // namespace

uint32_t FramesFromBelowZero(const Segment& segment, uint32_t count) {
  const uint64_t beforeZero = 0 - segment.position;
  return static_cast<uint32_t>(
      std::min<uint64_t>(count, beforeZero / segment.step + (beforeZero % segment.step != 0 ? 1 : 0)));
}

void MixFramesScalar(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (segment.backward) {
    MixFrames<true, false>(frames, segment, out, count);
    return;
  }
  // Only the frames still before frame 0 need the clamped reads.
  const uint32_t clamped = FramesBeforeZero(segment, count);
  MixFrames<false, true>(frames, segment, out, clamped);
  MixFrames<false, false>(frames, segment, out + 2 * clamped, count - clamped);
}

}  // namespace quandrel::mixing
