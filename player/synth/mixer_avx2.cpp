// The AVX2 kernel: eight frames per step, the last frames of a segment by one masked step. Every
// lane computes exactly what the scalar kernel computes for its frame.
#include "player/synth/mixer_kernels.h"

#if defined(QUANDREL_MIX_X86)

#include <immintrin.h>

namespace quandrel::mixing {

namespace {

// Lane k holds frame LaneFrames[k] of a group of eight, so that pairing every lane with itself
// (the in-lane unpacks of v with v) gives frames 0-3 and 4-7 as interleaved output in order.
alignas(32) constexpr int32_t LaneFrames[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// The lanes of each reference frame, for groups measured from every Span-th frame.
template <int Span>
constexpr int LanesOfReference(int reference) {
  int lanes = 0;
  for (int k = 0; k < 8; ++k) lanes |= LaneFrames[k] / Span == reference ? 1 << k : 0;
  return lanes;
}

QUANDREL_AVX2 inline __m256i Load(const void* words) { return _mm256_load_si256(static_cast<const __m256i*>(words)); }

// The interpolated sample scaled by 64, 64 * s0 + floor((s1 - s0) * w / 2^25) with w the
// fraction shifted right by 1, from the pairs (s0 in the low half, s1 in the high half).
//
// Exactness with 16-bit products: the product is taken from the lower frame toward the higher,
// so it never is negative. For s0 <= s1 that is |d| * w from s0; for s0 > s1 it is the same value
// as 64 * s1 + floor(|d| * (2^31 - w) / 2^25), since 64 * s0 * 2^25 = s0 * 2^31. With |d| <= 65535
// and the weight at most 2^31 (halves wh <= 2^15 and wl < 2^16), |d| * weight is 2^16 * H + L, H
// and L the lanes of the high and low halves of the 16 x 16-bit products |d| * wl and |d| * wh; so
// floor(|d| * weight / 2^16) = H + (L >> 16), at most 2^15 * |d|. Adding 64 * 2^9 times the lower
// frame (pmaddwd's product with -2^15, subtracted; the sum lies within +-2^30, as the higher frame
// is at most 32767) and shifting by 9 more gives the sample.
QUANDREL_AVX2 inline __m256i Interpolate(__m256i pairs, __m256i fraction) {
  const __m256i swapHalves = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4,
                                              5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m256i swapped = _mm256_shuffle_epi8(pairs, swapHalves);
  const __m256i lower = _mm256_min_epi16(pairs, swapped);                            // the lower frame, in both halves
  const __m256i spread = _mm256_sub_epi16(_mm256_max_epi16(pairs, swapped), lower);  // |d| as unsigned 16 bits
  const __m256i falling = _mm256_cmpgt_epi32(swapped, pairs);  // s0 > s1: s0 * 65536 + s1 > s1 * 65536 + s0
  // w for rising pairs, 2^31 - w for falling ones: (~f >> 1) is 2^31 - 1 - w.
  const __m256i weight = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_xor_si256(fraction, falling), 1), falling);
  const __m256i high = _mm256_mulhi_epu16(spread, weight);
  const __m256i low = _mm256_mullo_epi16(spread, weight);
  const __m256i base = _mm256_madd_epi16(lower, _mm256_set1_epi32(0x8000));  // -2^15 * the lower frame
  return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(high, _mm256_srli_epi32(low, 16)), base), 9);
}

// R(v * g) = floor((v * g + (v * g < 0 ? 64 : 0)) / 128) for gains g in 0..2^15 - 1, by pmaddwd's
// 16 x 16-bit products: v = 128 * vh + vl (vl in 0..127, |vh| < 2^14 as |v| <= 2^21), so
// R(v * g) = vh * g + floor((vl * g + 64 * [v < 0]) / 128). The high half of vh is its sign
// (0 or -1): pmaddwd of vh with (g, 0) is vh * g, and of (vl, sign of vh) with (g, -64) is
// vl * g + 64 * [v < 0]; both stay within 30 bits.
QUANDREL_AVX2 inline __m256i Scale(__m256i v, __m256i gains) {
  const __m256i g = _mm256_and_si256(gains, _mm256_set1_epi32(0xFFFF));
  const __m256i high = _mm256_srai_epi32(v, 7);
  const __m256i lowAndSign = _mm256_blend_epi16(_mm256_and_si256(v, _mm256_set1_epi32(127)), high, 0xAA);
  const __m256i part = _mm256_madd_epi16(lowAndSign, _mm256_or_si256(g, _mm256_set1_epi32(-64 * 65536)));
  return _mm256_add_epi32(_mm256_madd_epi16(high, g), _mm256_srai_epi32(part, 7));
}

// The output words of a group: frames 0-3 and frames 4-7, left and right interleaved.
struct Output {
  __m256i first;
  __m256i second;
};

template <bool Stepped>
QUANDREL_AVX2 inline Output Sums(__m256i v, __m256i gainsFirst, __m256i gainsSecond) {
  const __m256i first = _mm256_unpacklo_epi32(v, v);
  const __m256i second = _mm256_unpackhi_epi32(v, v);
  if constexpr (Stepped) return {Scale(first, gainsFirst), Scale(second, gainsSecond)};
  // Whole gains (multiples of 128, here g / 128): R(v * 128 * t) = v * t.
  return {_mm256_mullo_epi32(first, gainsFirst), _mm256_mullo_epi32(second, gainsFirst)};
}

template <int Lanes>
QUANDREL_AVX2 inline __m256i Blend(__m256i a, __m256i b) {
  return _mm256_blend_epi32(a, b, Lanes);
}

// The lanes' base frames, from the base of each reference frame.
template <int Span>
QUANDREL_AVX2 inline __m256i Bases(const int32_t (&bases)[8 / Span]) {
  __m256i lanes = _mm256_set1_epi32(bases[0]);
  if constexpr (Span == 4) lanes = Blend<LanesOfReference<4>(1)>(lanes, _mm256_set1_epi32(bases[1]));
  if constexpr (Span == 2) {
    lanes = Blend<LanesOfReference<2>(1)>(lanes, _mm256_set1_epi32(bases[1]));
    lanes = Blend<LanesOfReference<2>(2)>(lanes, _mm256_set1_epi32(bases[2]));
    lanes = Blend<LanesOfReference<2>(3)>(lanes, _mm256_set1_epi32(bases[3]));
  }
  return lanes;
}

// -1 in the lanes whose offset from the reference frame carried (or borrowed), else 0.
template <bool Backward>
QUANDREL_AVX2 inline __m256i Carries(__m256i fraction, __m256i carryLimit) {
  const __m256i flipped = _mm256_xor_si256(fraction, _mm256_set1_epi32(INT32_MIN));
  return Backward ? _mm256_cmpgt_epi32(flipped, carryLimit) : _mm256_cmpgt_epi32(carryLimit, flipped);
}

// The pair of every lane, from eight frames at its reference frame's base, by byte indices.
template <int Span>
QUANDREL_AVX2 inline __m256i WindowPairs(const int16_t* frames, const int32_t (&bases)[8 / Span], __m256i control) {
  __m256i windows[8 / Span];
#pragma GCC unroll 4
  for (int r = 0; r < 8 / Span; ++r) {
    windows[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + bases[r])));
  }
  __m256i pairs = _mm256_shuffle_epi8(windows[0], control);
  pairs = Blend<LanesOfReference<Span>(1)>(pairs, _mm256_shuffle_epi8(windows[1], control));
  if constexpr (Span == 2) {
    pairs = Blend<LanesOfReference<2>(2)>(pairs, _mm256_shuffle_epi8(windows[2], control));
    pairs = Blend<LanesOfReference<2>(3)>(pairs, _mm256_shuffle_epi8(windows[3], control));
  }
  return pairs;
}

// Stepped: gains in 0..2^15 - 1, stepped by the deltas after every frame (a settled voice whose
// gains are not multiples of 128 runs here with deltas of 0). Otherwise both gains are multiples
// of 128 and hold for the segment.
//
// Where the lanes read: the frames of a group are measured from reference frames, every Span-th
// frame, whose positions are kept as scalars. Lane k lies j = 0..Span - 1 steps (the 32.32
// offset K = j * step) after its reference frame, or before it when playing backward. The lanes
// keep their fractions, f_k = f_ref + K (mod 2^32), and find their whole parts from the carry of
// that addition: f_k < K (unsigned) exactly when it carried, f_k > ~K when f_ref - K borrowed.
// The whole parts are offsets from a base frame, the reference frame (less 6 frames for a
// backward window).
//
// Windows: with Span 4 for steps below 2 frames, Span 2 for steps below 6, the pairs of a
// reference frame lie within 8 frames from its base (at most (Span - 1) * step frames apart, and
// the pair's second frame), so one 16-byte load shuffled by bytes gives them (copied into both
// halves, so that every lane can take from it). Near the sample's end, and with Span 8 for longer
// steps, the pairs are gathered.
template <bool Backward, bool Stepped, int Span>
QUANDREL_AVX2 void Mix(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  constexpr bool Windowed = Span < 8;
  constexpr int References = 8 / Span;
  constexpr int32_t Back = Backward && Windowed ? 6 : 0;  // a backward window starts this far below
  const Position start = segment.position;
  const uint64_t step = segment.step;
  const int32_t sign = Backward ? -1 : 1;
  alignas(32) uint32_t carryLimits[8];
  alignas(32) int32_t offsets[8];   // from the base, without a carry or borrow
  alignas(32) int32_t controls[8];  // the same offsets as byte indices of the pairs' words
  alignas(32) uint32_t fractions[8];
  for (int k = 0; k < 8; ++k) {
    const int32_t frame = LaneFrames[k];
    const uint64_t offset = step * static_cast<uint64_t>(frame % Span);
    const uint32_t low = static_cast<uint32_t>(offset);
    carryLimits[k] = (Backward ? ~low : low) ^ 0x80000000u;
    offsets[k] = Back + sign * WholeOf(offset);
    controls[k] = static_cast<int32_t>(static_cast<uint32_t>(offsets[k]) * 0x02020202u + 0x03020100u);
    const uint64_t fromStart = step * static_cast<uint64_t>(frame);
    fractions[k] = static_cast<uint32_t>(Backward ? start - fromStart : start + fromStart);
  }
  __m256i fraction = Load(fractions);
  const __m256i carryLimit = Load(carryLimits);
  const __m256i offsetBase = Load(offsets);
  const __m256i controlBase = Load(controls);
  const __m256i offsetCarry = _mm256_set1_epi32(sign);  // what a carry adds to an offset
  const __m256i controlCarry = _mm256_set1_epi32(sign * 0x02020202);
  const uint64_t advance = 8 * step;
  const __m256i fractionAdvance = _mm256_set1_epi32(static_cast<int32_t>(Backward ? 0u - advance : advance));
  const uint32_t windowLimit = segment.readableFrames - 8;  // a window at or below this stays inside

  // Gains per output word: frames 0-3 in the first vector, 4-7 in the second, left then right.
  const auto gain = [&segment](uint32_t frame, bool right) {
    const uint32_t g = static_cast<uint32_t>(right ? segment.gainRight : segment.gainLeft);
    const uint32_t d = static_cast<uint32_t>(right ? segment.deltaRight : segment.deltaLeft);
    return static_cast<int32_t>(g + frame * d);
  };
  alignas(32) int32_t gains[3][8];  // frames 0-3, frames 4-7, the change over eight frames
  for (uint32_t word = 0; word < 8; ++word) {
    const bool right = word % 2 != 0;
    if constexpr (Stepped) {
      gains[0][word] = gain(word / 2, right);
      gains[1][word] = gain(4 + word / 2, right);
      gains[2][word] =
          static_cast<int32_t>(static_cast<uint32_t>(gain(8, right)) - static_cast<uint32_t>(gain(0, right)));
    } else {
      gains[0][word] = gains[1][word] = gain(0, right) >> 7;
      gains[2][word] = 0;
    }
  }
  __m256i gainsFirst = Load(gains[0]);
  __m256i gainsSecond = Load(gains[1]);
  const __m256i gainsStep = Load(gains[2]);

  const int* gatherBase = reinterpret_cast<const int*>(frames);
  const auto advanceBy = [step](Position p, uint64_t frameCount) {
    return Backward ? p - frameCount * step : p + frameCount * step;
  };
  // The base frame of every reference frame of the group starting at `first`; whether all their
  // windows lie inside the sample.
  const auto findBases = [&](Position first, int32_t(&bases)[References]) {
    bool inside = true;
#pragma GCC unroll 4
    for (int r = 0; r < References; ++r) {
      bases[r] = WholeOf(advanceBy(first, static_cast<uint64_t>(r * Span))) - Back;
      inside = inside && static_cast<uint32_t>(bases[r]) <= windowLimit;
    }
    return inside;
  };
  Position first = start;  // the group's first frame
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    int32_t bases[References];
    const bool inside = findBases(first, bases);
    const __m256i carried = Carries<Backward>(fraction, carryLimit);
    __m256i pairs;
    if constexpr (Windowed) {
      if (inside) {
        pairs =
            WindowPairs<Span>(frames, bases, _mm256_add_epi32(controlBase, _mm256_and_si256(carried, controlCarry)));
      }
    }
    if (!Windowed || !inside) {
      const __m256i offsets = _mm256_add_epi32(offsetBase, _mm256_and_si256(carried, offsetCarry));
      pairs = _mm256_i32gather_epi32(gatherBase, _mm256_add_epi32(Bases<Span>(bases), offsets), 2);
    }
    const Output sums = Sums<Stepped>(Interpolate(pairs, fraction), gainsFirst, gainsSecond);
    __m256i* words = reinterpret_cast<__m256i*>(out + 2 * i);
    _mm256_storeu_si256(words, _mm256_add_epi32(_mm256_loadu_si256(words), sums.first));
    _mm256_storeu_si256(words + 1, _mm256_add_epi32(_mm256_loadu_si256(words + 1), sums.second));
    first = advanceBy(first, 8);
    fraction = _mm256_add_epi32(fraction, fractionAdvance);
    if constexpr (Stepped) {
      gainsFirst = _mm256_add_epi32(gainsFirst, gainsStep);
      gainsSecond = _mm256_add_epi32(gainsSecond, gainsStep);
    }
  }
  if (i < count) {
    // The last 1 to 7 frames: the lanes beyond them read nothing and store nothing.
    const __m256i left = _mm256_set1_epi32(static_cast<int32_t>(count - i));
    int32_t bases[References];
    findBases(first, bases);
    const __m256i carried = Carries<Backward>(fraction, carryLimit);
    const __m256i offsets = _mm256_add_epi32(offsetBase, _mm256_and_si256(carried, offsetCarry));
    const __m256i wholes = _mm256_add_epi32(Bases<Span>(bases), offsets);
    const __m256i laneMask = _mm256_cmpgt_epi32(left, Load(LaneFrames));
    const __m256i pairs = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), gatherBase, wholes, laneMask, 2);
    const Output sums = Sums<Stepped>(Interpolate(pairs, fraction), gainsFirst, gainsSecond);
    const __m256i firstMask = _mm256_cmpgt_epi32(left, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256i secondMask = _mm256_cmpgt_epi32(left, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    int* words = reinterpret_cast<int*>(out + 2 * i);
    _mm256_maskstore_epi32(words, firstMask, _mm256_add_epi32(_mm256_maskload_epi32(words, firstMask), sums.first));
    _mm256_maskstore_epi32(words + 8, secondMask,
                           _mm256_add_epi32(_mm256_maskload_epi32(words + 8, secondMask), sums.second));
  }

  segment.position = advanceBy(start, count);
  segment.gainLeft = gain(count, false);
  segment.gainRight = gain(count, true);
}

template <bool Backward, bool Stepped>
QUANDREL_AVX2 void MixWithReach(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  const bool windows = segment.readableFrames >= 8;
  if (windows && segment.step < uint64_t{2} << FractionBits) {
    Mix<Backward, Stepped, 4>(frames, segment, out, count);
  } else if (windows && segment.step < uint64_t{6} << FractionBits) {
    Mix<Backward, Stepped, 2>(frames, segment, out, count);
  } else {
    Mix<Backward, Stepped, 8>(frames, segment, out, count);
  }
}

template <bool Backward>
QUANDREL_AVX2 void MixInDirection(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (HasWholeGains(segment)) {
    MixWithReach<Backward, false>(frames, segment, out, count);
  } else {
    MixWithReach<Backward, true>(frames, segment, out, count);
  }
}

}  // namespace

void MixFramesAvx2(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  segment.backward ? MixInDirection<true>(frames, segment, out, count)
                   : MixInDirection<false>(frames, segment, out, count);
}

}  // namespace quandrel::mixing

#endif
