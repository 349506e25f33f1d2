// The SSE2 kernel, for CPUs without AVX2: four frames per step, the last frames of a segment by
// one step with partial stores. Every lane computes exactly what the scalar kernel computes.
#include <cstring>

#include "player/synth/mixer_kernels.h"

#if defined(QUANDREL_MIX_X86)

#include <emmintrin.h>

namespace quandrel::mixing {

namespace {

// The interpolation as in the AVX2 kernel (the exactness argument is there), before its last
// shift: 512 times the interpolated sample v plus 9 bits below it, so that v = X >> 9.
inline __m128i Interpolate512(__m128i pairs, __m128i fraction) {
  const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, 0xB1), 0xB1);
  const __m128i lower = _mm_min_epi16(pairs, swapped);
  const __m128i spread = _mm_sub_epi16(_mm_max_epi16(pairs, swapped), lower);
  const __m128i falling = _mm_cmpgt_epi32(swapped, pairs);
  const __m128i weight = _mm_sub_epi32(_mm_srli_epi32(_mm_xor_si128(fraction, falling), 1), falling);
  const __m128i high = _mm_mulhi_epu16(spread, weight);
  const __m128i low = _mm_mullo_epi16(spread, weight);
  const __m128i base = _mm_madd_epi16(lower, _mm_set1_epi32(0x8000));  // -2^15 * the lower frame
  return _mm_sub_epi32(_mm_add_epi32(high, _mm_srli_epi32(low, 16)), base);
}

// The gain products as in the AVX2 kernel, R(v * g) = vh * g + floor((vl * g + 64 * [v < 0]) / 128)
// with v = 128 * vh + vl, taken from X = 512 v + r: vh = X >> 16 and vl = (X >> 9) & 127. Both are
// made once per frame and paired with themselves for the left and right words.
struct Parts {
  __m128i high;        // vh, its high half its sign
  __m128i lowAndSign;  // vl in the low half, the sign of vh in the high half
};

inline Parts PartsOf(__m128i x) {
  const __m128i high = _mm_srai_epi32(x, 16);
  const __m128i low = _mm_and_si128(_mm_srli_epi32(x, 9), _mm_set1_epi32(127));
  return {high, _mm_or_si128(low, _mm_and_si128(high, _mm_set1_epi32(-65536)))};
}

// For gains g in 0..2^15 - 1 (high half 0) and `biased` = g + (-64 << 16).
inline __m128i Scale(const Parts& v, __m128i gains, __m128i biased) {
  return _mm_add_epi32(_mm_madd_epi16(v.high, gains), _mm_srai_epi32(_mm_madd_epi16(v.lowAndSign, biased), 7));
}

// Whole gains g = 128 * t: R(v * g) = v * t = vh * g + vl * t, one pmaddwd of the word (vl, vh)
// with (t, g).
inline __m128i WholeParts(__m128i x) {
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 9), _mm_set1_epi32(127)),
                      _mm_and_si128(x, _mm_set1_epi32(-65536)));
}

int32_t PairAt(const int16_t* frames, Position position) {
  int32_t pair;
  std::memcpy(&pair, frames + static_cast<uint32_t>(position >> FractionBits), sizeof pair);
  return pair;
}

// Stepped: gains in 0..2^15 - 1, stepped by the deltas after every frame. Otherwise both gains
// are multiples of 128 and hold for the segment.
template <bool Backward, bool Stepped>
void Mix(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  const Position start = segment.position;
  const uint64_t step = segment.step;
  const auto advance = [step](Position p) { return Backward ? p - step : p + step; };
  const uint32_t stepLow = static_cast<uint32_t>(step);
  const auto fractionAt = [&](uint32_t k) {
    const uint32_t first = static_cast<uint32_t>(start);
    return static_cast<int32_t>(Backward ? first - k * stepLow : first + k * stepLow);
  };
  __m128i fractions = _mm_setr_epi32(fractionAt(0), fractionAt(1), fractionAt(2), fractionAt(3));
  const __m128i fractionStep = _mm_set1_epi32(static_cast<int32_t>(Backward ? 0u - 4 * stepLow : 4 * stepLow));

  // Gains per output word: frames 0 and 1 in the first vector, 2 and 3 in the second. Stepped,
  // each kept also as Scale's biased factor (which steps alike while g stays in 0..2^15 - 1);
  // whole, as the factor pairs (t, g) of WholeParts.
  const auto gain = [&segment](uint32_t frame, bool right) {
    const uint32_t g = static_cast<uint32_t>(right ? segment.gainRight : segment.gainLeft);
    const uint32_t d = static_cast<uint32_t>(right ? segment.deltaRight : segment.deltaLeft);
    return static_cast<int32_t>(g + frame * d);
  };
  const auto twoFrames = [&gain](uint32_t frame) {
    return _mm_setr_epi32(gain(frame, false), gain(frame, true), gain(frame + 1, false), gain(frame + 1, true));
  };
  const __m128i bias = _mm_set1_epi32(-64 * 65536);
  __m128i first = twoFrames(0), second = twoFrames(2);
  __m128i firstBiased = _mm_add_epi32(first, bias), secondBiased = _mm_add_epi32(second, bias);
  const __m128i gainStep = _mm_sub_epi32(twoFrames(4), first);
  const __m128i wholeFactors = _mm_or_si128(_mm_srai_epi32(first, 7), _mm_slli_epi32(first, 16));

  // The output words of four frames: frames 0 and 1, then 2 and 3.
  struct Output {
    __m128i first;
    __m128i second;
  };
  const auto sums = [&](__m128i x) {
    if constexpr (Stepped) {
      const Parts parts = PartsOf(x);
      const Parts firstParts{_mm_unpacklo_epi32(parts.high, parts.high),
                             _mm_unpacklo_epi32(parts.lowAndSign, parts.lowAndSign)};
      const Parts secondParts{_mm_unpackhi_epi32(parts.high, parts.high),
                              _mm_unpackhi_epi32(parts.lowAndSign, parts.lowAndSign)};
      return Output{Scale(firstParts, first, firstBiased), Scale(secondParts, second, secondBiased)};
    } else {
      const __m128i parts = WholeParts(x);
      return Output{_mm_madd_epi16(_mm_unpacklo_epi32(parts, parts), wholeFactors),
                    _mm_madd_epi16(_mm_unpackhi_epi32(parts, parts), wholeFactors)};
    }
  };

  Position position = start;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i p0 = _mm_cvtsi32_si128(PairAt(frames, position));
    position = advance(position);
    const __m128i p1 = _mm_cvtsi32_si128(PairAt(frames, position));
    position = advance(position);
    const __m128i p2 = _mm_cvtsi32_si128(PairAt(frames, position));
    position = advance(position);
    const __m128i p3 = _mm_cvtsi32_si128(PairAt(frames, position));
    position = advance(position);
    const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
    const Output result = sums(Interpolate512(pairs, fractions));
    __m128i* words = reinterpret_cast<__m128i*>(out + 2 * i);
    _mm_storeu_si128(words, _mm_add_epi32(_mm_loadu_si128(words), result.first));
    _mm_storeu_si128(words + 1, _mm_add_epi32(_mm_loadu_si128(words + 1), result.second));
    fractions = _mm_add_epi32(fractions, fractionStep);
    if constexpr (Stepped) {
      first = _mm_add_epi32(first, gainStep);
      second = _mm_add_epi32(second, gainStep);
      firstBiased = _mm_add_epi32(firstBiased, gainStep);
      secondBiased = _mm_add_epi32(secondBiased, gainStep);
    }
  }
  if (i < count) {
    // The last 1 to 3 frames: only their pairs are read, only their words stored.
    const uint32_t left = count - i;
    alignas(16) int32_t pairs[4] = {};
    for (uint32_t k = 0; k < left; ++k, position = advance(position)) pairs[k] = PairAt(frames, position);
    const Output result = sums(Interpolate512(_mm_load_si128(reinterpret_cast<const __m128i*>(pairs)), fractions));
    __m128i* words = reinterpret_cast<__m128i*>(out + 2 * i);
    if (left == 1) {
      _mm_storel_epi64(words, _mm_add_epi32(_mm_loadl_epi64(words), result.first));
    } else {
      _mm_storeu_si128(words, _mm_add_epi32(_mm_loadu_si128(words), result.first));
    }
    if (left == 3) _mm_storel_epi64(words + 1, _mm_add_epi32(_mm_loadl_epi64(words + 1), result.second));
  }

  const uint64_t distance = step * count;
  segment.position = Backward ? start - distance : start + distance;
  segment.gainLeft = gain(count, false);
  segment.gainRight = gain(count, true);
}

}  // namespace

void MixFramesSse2(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  const bool stepped = !HasWholeGains(segment);
  if (segment.backward) {
    stepped ? Mix<true, true>(frames, segment, out, count) : Mix<true, false>(frames, segment, out, count);
  } else {
    stepped ? Mix<false, true>(frames, segment, out, count) : Mix<false, false>(frames, segment, out, count);
  }
}

}  // namespace quandrel::mixing

#endif
