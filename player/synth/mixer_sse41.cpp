// The SSE4.1 kernel, for CPUs with SSE4.1 but without AVX2: the AVX2 kernel's arithmetic (the
// exactness arguments are there) on four frames per step, the pairs of a step from one 16-byte
// window shuffled by bytes (SSSE3) while the step is below 2 frames, else read one by one.
#include <cstring>

#include "player/synth/mixer_kernels.h"

#if defined(QUANDREL_MIX_X86)

#include <smmintrin.h>

namespace quandrel::mixing {

namespace {

// Lane k holds frame LaneFrames[k] of a group of four: frames 0-1 in the even lanes, 2-3 in the
// odd ones, where pmuldq's products leave them.
alignas(16) constexpr int32_t LaneFrames[4] = {0, 2, 1, 3};

QUANDREL_SSE41 inline __m128i Load(const void* words) { return _mm_load_si128(static_cast<const __m128i*>(words)); }

// v = 64 * s0 + floor((s1 - s0) * w / 2^25) from the pairs and the fractions plus 2^31: frames 0-1
// in the even lanes of `even`, 2-3 in the odd lanes of `odd`.
struct Interpolated {
  __m128i even;
  __m128i odd;
};

QUANDREL_SSE41 inline Interpolated Interpolate(__m128i pairs, __m128i biasedFraction) {
  const __m128i difference = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));  // s1 * 1 + s0 * -1
  const __m128i doubled = _mm_and_si128(biasedFraction, _mm_set1_epi32(~1));
  const __m128i evenProducts = _mm_mul_epi32(difference, doubled);
  const __m128i oddProducts = _mm_mul_epi32(_mm_srli_epi64(difference, 32), _mm_srli_epi64(doubled, 32));
  const __m128i base = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00200020));  // 32 * (s0 + s1)
  return {_mm_add_epi32(_mm_srli_epi64(evenProducts, 26), base), _mm_add_epi32(_mm_slli_epi64(oddProducts, 6), base)};
}

// R(v * g) for gains g in 0..2^15 - 1, `gains` = g + (1 << 16), as in the AVX2 kernel.
QUANDREL_SSE41 inline __m128i Scale(__m128i v, __m128i gains) {
  const __m128i high = _mm_srai_epi32(v, 7);
  const __m128i lowAndSign = _mm_and_si128(v, _mm_set1_epi32(0x00C0007F));
  return _mm_add_epi32(_mm_madd_epi16(high, gains), _mm_srai_epi32(_mm_madd_epi16(lowAndSign, gains), 7));
}

// The gains of a step's output words, frames 0-1 in `first` and 2-3 in `second`, left then
// right: whole gains as g / 128 in `first`, stepped ones as Scale's factors.
struct Gains {
  __m128i first, second;
  __m128i step;
};

struct Output {
  __m128i first;
  __m128i second;
};

template <bool Stepped>
QUANDREL_SSE41 inline Output Sums(const Interpolated& v, const Gains& gains) {
  const __m128i first = _mm_shuffle_epi32(v.even, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i second = _mm_shuffle_epi32(v.odd, _MM_SHUFFLE(3, 3, 1, 1));
  if constexpr (Stepped) {
    return {Scale(first, gains.first), Scale(second, gains.second)};
  }
  return {_mm_mullo_epi32(first, gains.first), _mm_mullo_epi32(second, gains.first)};
}

int32_t PairAt(const int16_t* frames, Position position) {
  int32_t pair;
  std::memcpy(&pair, frames + static_cast<uint32_t>(position >> FractionBits), sizeof pair);
  return pair;
}

// What a step's pair reads need: the step, and for windows the carry limits and byte indices.
struct Reach {
  uint64_t step;
  __m128i carryLimit;   // K, or for a backward step ~K, with the top bit flipped
  __m128i controlBase;  // byte indices of the lanes' pairs without a carry or borrow
  __m128i controlCarry;
  uint32_t windowLimit;  // a window at or below this stays inside the sample
};

// The pairs of the `lanes` frames of the step from `first`, in the lanes' order.
template <bool Backward, bool Windowed>
QUANDREL_SSE41 inline __m128i PairsAt(const int16_t* frames, const Reach& reach, Position first, __m128i biasedFraction,
                                      uint32_t lanes) {
  constexpr int32_t Back = Backward && Windowed ? 6 : 0;
  if constexpr (Windowed) {
    const int32_t base = WholeOf(first) - Back;
    if (static_cast<uint32_t>(base) <= reach.windowLimit) {
      const __m128i carried = Backward ? _mm_cmpgt_epi32(biasedFraction, reach.carryLimit)
                                       : _mm_cmpgt_epi32(reach.carryLimit, biasedFraction);
      const __m128i control = _mm_add_epi32(reach.controlBase, _mm_and_si128(carried, reach.controlCarry));
      return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + base)), control);
    }
  }
  const auto pairOf = [&](uint32_t k) {
    return k < lanes ? PairAt(frames, Backward ? first - uint64_t{k} * reach.step : first + uint64_t{k} * reach.step)
                     : 0;
  };
  return _mm_setr_epi32(pairOf(0), pairOf(2), pairOf(1), pairOf(3));
}

// Windowed (steps below 2 frames): lane k lies K = LaneFrames[k] * step after the step's first
// frame (before it when playing backward), at most 6 frames on, so its pair lies within the 8
// frames from the base, the first frame's whole part (less 6 frames for a backward window). Its
// whole offset from the base is K's whole part plus the carry of its fraction (less the borrow),
// found as in the AVX2 kernel. Near the sample's end, and for longer steps, the pairs are read
// one by one.
template <bool Backward, bool Stepped, bool Windowed>
QUANDREL_SSE41 void Mix(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  constexpr int32_t Back = Backward && Windowed ? 6 : 0;
  const Position start = segment.position;
  const uint64_t step = segment.step;
  const int32_t sign = Backward ? -1 : 1;
  const uint32_t stepLow = static_cast<uint32_t>(step);
  const __m128i laneFrames = Load(LaneFrames);
  const __m128i lowWord = _mm_set1_epi32(static_cast<int32_t>(stepLow));
  const __m128i offsetLow = _mm_mullo_epi32(laneFrames, lowWord);
  const __m128i lowCarries = _mm_blend_epi16(_mm_srli_epi64(_mm_mul_epu32(laneFrames, lowWord), 32),
                                             _mm_mul_epu32(_mm_srli_epi64(laneFrames, 32), lowWord), 0xCC);
  const __m128i offsetWhole =
      _mm_add_epi32(_mm_mullo_epi32(laneFrames, _mm_set1_epi32(static_cast<int32_t>(step >> 32))), lowCarries);
  const __m128i carryLimit = _mm_xor_si128(offsetLow, _mm_set1_epi32(Backward ? INT32_MAX : INT32_MIN));
  const __m128i offsetBase = Backward ? _mm_sub_epi32(_mm_set1_epi32(Back), offsetWhole) : offsetWhole;
  const __m128i controlBase =
      _mm_add_epi32(_mm_mullo_epi32(offsetBase, _mm_set1_epi32(0x02020202)), _mm_set1_epi32(0x03020100));
  const __m128i controlCarry = _mm_set1_epi32(sign * 0x02020202);
  const __m128i startBiased = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(start) ^ 0x80000000u));
  __m128i fraction = Backward ? _mm_sub_epi32(startBiased, offsetLow) : _mm_add_epi32(startBiased, offsetLow);
  const uint64_t advance = 4 * step;
  const __m128i fractionAdvance = _mm_set1_epi32(static_cast<int32_t>(Backward ? 0u - advance : advance));
  const uint32_t windowLimit = segment.readableFrames - 8;

  const __m128i gainPairs = _mm_unpacklo_epi32(_mm_set1_epi32(segment.gainLeft), _mm_set1_epi32(segment.gainRight));
  const __m128i deltaPairs = _mm_unpacklo_epi32(_mm_set1_epi32(segment.deltaLeft), _mm_set1_epi32(segment.deltaRight));
  Gains gains;
  if constexpr (Stepped) {
    const __m128i first = _mm_add_epi32(_mm_add_epi32(gainPairs, _mm_set1_epi32(1 << 16)),
                                        _mm_mullo_epi32(deltaPairs, _mm_setr_epi32(0, 0, 1, 1)));
    gains = {first, _mm_add_epi32(first, _mm_slli_epi32(deltaPairs, 1)), _mm_slli_epi32(deltaPairs, 2)};
  } else {
    gains.first = _mm_srai_epi32(gainPairs, 7);
  }

  const auto advanceBy = [step](Position p, uint64_t frameCount) {
    return Backward ? p - frameCount * step : p + frameCount * step;
  };
  const Reach reach{step, carryLimit, controlBase, controlCarry, windowLimit};
  Position first = start;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const Output sums =
        Sums<Stepped>(Interpolate(PairsAt<Backward, Windowed>(frames, reach, first, fraction, 4), fraction), gains);
    __m128i* words = reinterpret_cast<__m128i*>(out + 2 * i);
    _mm_storeu_si128(words, _mm_add_epi32(_mm_loadu_si128(words), sums.first));
    _mm_storeu_si128(words + 1, _mm_add_epi32(_mm_loadu_si128(words + 1), sums.second));
    first = advanceBy(first, 4);
    fraction = _mm_add_epi32(fraction, fractionAdvance);
    if constexpr (Stepped) {
      gains.first = _mm_add_epi32(gains.first, gains.step);
      gains.second = _mm_add_epi32(gains.second, gains.step);
    }
  }
  if (i < count) {
    // The last 1 to 3 frames: only their pairs are read one by one (a window inside the sample
    // may be read whole), only their words stored.
    const uint32_t left = count - i;
    const Output sums =
        Sums<Stepped>(Interpolate(PairsAt<Backward, Windowed>(frames, reach, first, fraction, left), fraction), gains);
    __m128i* words = reinterpret_cast<__m128i*>(out + 2 * i);
    if (left == 1) {
      _mm_storel_epi64(words, _mm_add_epi32(_mm_loadl_epi64(words), sums.first));
    } else {
      _mm_storeu_si128(words, _mm_add_epi32(_mm_loadu_si128(words), sums.first));
    }
    if (left == 3) _mm_storel_epi64(words + 1, _mm_add_epi32(_mm_loadl_epi64(words + 1), sums.second));
  }

  segment.position = advanceBy(start, count);
  segment.gainLeft =
      static_cast<int32_t>(static_cast<uint32_t>(segment.gainLeft) + count * static_cast<uint32_t>(segment.deltaLeft));
  segment.gainRight = static_cast<int32_t>(static_cast<uint32_t>(segment.gainRight) +
                                           count * static_cast<uint32_t>(segment.deltaRight));
}

template <bool Backward, bool Stepped>
QUANDREL_SSE41 void MixWithReach(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (segment.readableFrames >= 8 && segment.step < uint64_t{2} << FractionBits) {
    Mix<Backward, Stepped, true>(frames, segment, out, count);
  } else {
    Mix<Backward, Stepped, false>(frames, segment, out, count);
  }
}

template <bool Backward>
QUANDREL_SSE41 void MixInDirection(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (HasWholeGains(segment)) {
    MixWithReach<Backward, false>(frames, segment, out, count);
  } else {
    MixWithReach<Backward, true>(frames, segment, out, count);
  }
}

}  // namespace

void MixFramesSse41(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  segment.backward ? MixInDirection<true>(frames, segment, out, count)
                   : MixInDirection<false>(frames, segment, out, count);
}

}  // namespace quandrel::mixing

#endif
