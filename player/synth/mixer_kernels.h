// The mixer's inner loops: one segment of a voice (frames bounded by the loop boundary and the
// ramp, so nothing is tested per frame) mixed by a kernel for each instruction set. The scalar
// kernel is the plain form; the SSE2, SSE4.1, AVX, AVX2 and AVX-512 kernels give the same sums and voice state.
#pragma once

#include <cstdint>

#include "player/synth/mixer_cpu.h"
#include "player/synth/voice.h"

namespace quandrel::mixing {

// Playback positions: 32.32 fixed point, whole frames in the high word (two's complement, so -1
// is a valid whole part), the fraction in the low word. Positions advance in unsigned arithmetic
// so that the additions are defined for any step; the whole part is read back as signed.
using Position = uint64_t;
inline constexpr uint32_t FractionBits = 32;
static_assert(sizeof(Voice::step) == 8 && sizeof(Voice::fraction) == 4 && sizeof(Voice::position) == 4);

inline Position PositionOf(const Voice& voice) {
  return (uint64_t{static_cast<uint32_t>(voice.position)} << FractionBits) | voice.fraction;
}

inline int32_t WholeOf(Position position) {
  return static_cast<int32_t>(static_cast<uint32_t>(position >> FractionBits));
}

inline void SetPosition(Voice& voice, Position position) {
  voice.position = WholeOf(position);
  voice.fraction = static_cast<uint32_t>(position);
}

inline uint64_t Frames(int64_t whole) { return static_cast<uint64_t>(whole) << FractionBits; }

// The running state of one segment. Gains step by the deltas after every frame (the deltas are
// 0 unless a ramp runs); all gain arithmetic wraps modulo 2^32.
struct Segment {
  Position position;
  uint64_t step;
  bool backward;
  uint32_t readableFrames;  // the sample's frames with the spare frames behind them
  int32_t gainLeft;
  int32_t gainRight;
  int32_t deltaLeft;
  int32_t deltaRight;
};

// The value ranges the vector kernels' 16-bit products rely on (the arguments are at their
// Interpolate and Scale). Frames are 16-bit, so |s1 - s0| fits 16 bits unsigned; the weight is at
// most 2^31, its high half at most 2^15; the interpolated sample v lies within 64 times the frame
// range; gains are kept below 2^15.
inline constexpr int64_t FrameSpread = int64_t{INT16_MAX} - INT16_MIN;
inline constexpr int64_t InterpolatedLimit = 64 * int64_t{-INT16_MIN};  // |v| <= this
inline constexpr int64_t VectorGainLimit = 32767;
static_assert(FrameSpread <= UINT16_MAX && (int64_t{1} << 31) >> 16 <= UINT16_MAX);
static_assert(FrameSpread * (int64_t{1} << 15) < (int64_t{1} << 31), "floor(|d| * weight / 2^16) fits 31 bits");
static_assert((int64_t{INT16_MIN} << 15) >= -(int64_t{1} << 30) && (int64_t{INT16_MAX} << 15) < (int64_t{1} << 30),
              "2^15 times a frame, which bounds the sum before the last shift");
static_assert(InterpolatedLimit == int64_t{1} << 21 && (InterpolatedLimit >> 7) <= -int64_t{INT16_MIN},
              "v / 128 fits 16 bits signed");
static_assert(127 * 128 <= VectorGainLimit && VectorGainLimit <= INT16_MAX, "every settled gain fits 16 bits signed");
static_assert(127 * VectorGainLimit + 192 < (int64_t{1} << 31) &&
                  (InterpolatedLimit >> 7) * VectorGainLimit < (int64_t{1} << 31),
              "the two products of R(v * g)");
static_assert(InterpolatedLimit < int64_t{1} << 22,
              "v's high half lies in -64..63, so its bits 6 and 7 are both set exactly when v < 0");

// Whether the vector kernels take a segment of `count` frames: gains from 0 to VectorGainLimit on
// every frame. Gains run from 0 to 127 * 128 in music; below 0 only after a ramp that ends past a
// falling target, which the scalar kernel then mixes.
inline bool VectorGainsFit(const Segment& segment, uint32_t count) {
  const auto fits = [](int64_t gain) { return gain >= 0 && gain <= VectorGainLimit; };
  const int64_t last = int64_t{count} - 1;
  return fits(segment.gainLeft) && fits(segment.gainRight) && fits(segment.gainLeft + last * segment.deltaLeft) &&
         fits(segment.gainRight + last * segment.deltaRight);
}

// Carry thresholds. A vector lane j frames from its reference frame lies K = j * step from it,
// and keeps its fraction f = f_ref + K (f_ref - K playing backward), mod 2^32: its whole offset
// from the reference is K's whole part plus the carry of that addition (less the borrow). The
// kernels keep f with bit 0 cleared, g = f - p, as the interpolation's weight (f's top 31 bits)
// wants it; p, f's bit 0, stays as it is, as a pass advances f by a multiple of 8 steps. So the
// carry is told from g by a threshold set once a segment:
// - forward, f carries where f < K, that is g < K - p; never where K = 0 (threshold 0);
// - backward, f borrows where f > ~K, that is unless g < 2^32 - K - p; never where K = 0, which
//   the threshold 2^32 - 1 gives, as g is even.
// The kernels compare g and the thresholds with their top bits flipped, as signed words.

// Settled gains that are multiples of 128, the usual case: the products need no rounding.
inline bool HasWholeGains(const Segment& segment) {
  return segment.deltaLeft == 0 && segment.deltaRight == 0 && (segment.gainLeft & 127) == 0 &&
         (segment.gainRight & 127) == 0;
}

// Each kernel adds `count` frames of the segment into `out` (interleaved left, right; sums wrap)
// and leaves position and gains where count frames take them. Frames are read at the whole
// positions and the next frame, which the caller has kept inside the sample.

// Any segment. Positions before frame 0 (after a ping-pong turn at a loop from frame 0) read
// frame 0 in place of the missing frames.
void MixFramesScalar(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count);

// How many of the next `count` frames lie before frame 0 (a forward pass from position -1). The
// test is inline, as nearly every segment starts at frame 0 or later.
uint32_t FramesFromBelowZero(const Segment& segment, uint32_t count);
inline uint32_t FramesBeforeZero(const Segment& segment, uint32_t count) {
  if (segment.backward || static_cast<int64_t>(segment.position) >= 0) return 0;
  return FramesFromBelowZero(segment, count);
}

#if defined(QUANDREL_MIX_X86)
// Positions from frame 0 on, gains that VectorGainsFit. The SSE4.1, AVX and AVX2 ones only where
// useSse41, useAvx and useAvx2 are set; the AVX one is the SSE4.1 kernel in VEX encoding.
void MixFramesSse2(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count);
void MixFramesSse41(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count);
void MixFramesAvx(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count);
void MixFramesAvx2(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count);
#endif
#if defined(QUANDREL_MIX_AVX512)
// Where useAvx512 is set; segments it has no form for go to MixFramesAvx2.
void MixFramesAvx512(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count);
#endif

}  // namespace quandrel::mixing
