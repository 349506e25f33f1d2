// The SSE4.1 kernel, for CPUs with SSE4.1 but without AVX2: the AVX2 kernel's arithmetic (the
// exactness arguments are there) on four frames per vector, two vectors a pass, the pairs from
// 16-byte windows shuffled by bytes (SSSE3) while the step is below 2 frames, else read one by one.
//
// Compiled twice, by mixer_sse41.cpp in SSE's own encoding and by mixer_avx.cpp in AVX's (VEX,
// 128-bit), each defining QUANDREL_SSE41_TARGET (the functions' target attribute) and
// QUANDREL_SSE41_ENTRY (the kernel's name) before including this. The VEX forms take three
// operands, so the register copies that SSE's two-operand forms need before each value used again
// go: about a quarter of the loop's instructions.
#pragma once

#include <algorithm>
#include <cstring>

#include "player/synth/mixer_kernels.h"

#if defined(QUANDREL_MIX_X86)

#include <smmintrin.h>

namespace quandrel::mixing {

namespace {

// Lane k holds frame LaneFrames[k] of a group of four: frames 0-1 in the even lanes, 2-3 in the
// odd ones, as pmuldq takes them.
alignas(16) constexpr int32_t LaneFrames[4] = {0, 2, 1, 3};

QUANDREL_SSE41_TARGET inline __m128i Load(const void* words) {
  return _mm_load_si128(static_cast<const __m128i*>(words));
}

// v = 64 * s0 + floor((s1 - s0) * w / 2^25) from the pairs and the lanes' fractions plus 2^31 with
// bit 0 cleared (w is the fraction's top 31 bits), each in the odd lane of its 64-bit product: frames
// 0-1, from the even lanes, in `fromEven`, 2-3 in `fromOdd`.
struct Interpolated {
  __m128i fromEven;
  __m128i fromOdd;
};

QUANDREL_SSE41_TARGET inline Interpolated Interpolate(__m128i pairs, __m128i doubled) {
  const __m128i difference = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0040FFC0));  // s1 * 64 + s0 * -64
  const __m128i evenProducts = _mm_mul_epi32(difference, doubled);
  const __m128i oddProducts = _mm_mul_epi32(_mm_srli_epi64(difference, 32), _mm_srli_epi64(doubled, 32));
  const __m128i base = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00200020));  // 32 * (s0 + s1)
  return {_mm_add_epi32(evenProducts, _mm_slli_epi64(base, 32)), _mm_add_epi32(oddProducts, base)};
}

// R(v * g) for gains g in 0..2^15 - 1, `gains` = g + (1 << 16), as in the AVX2 kernel.
QUANDREL_SSE41_TARGET inline __m128i Scale(__m128i v, __m128i gains) {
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
QUANDREL_SSE41_TARGET inline Output Sums(const Interpolated& v, const Gains& gains) {
  const __m128i first = _mm_shuffle_epi32(v.fromEven, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i second = _mm_shuffle_epi32(v.fromOdd, _MM_SHUFFLE(3, 3, 1, 1));
  if constexpr (Stepped) {
    return {Scale(first, gains.first), Scale(second, gains.second)};
  }
  return {_mm_mullo_epi32(first, gains.first), _mm_mullo_epi32(second, gains.first)};
}

QUANDREL_SSE41_TARGET inline void StepGains(Gains& gains) {
  gains.first = _mm_add_epi32(gains.first, gains.step);
  gains.second = _mm_add_epi32(gains.second, gains.step);
}

// The frames at the whole part of `position` (at most `lastPair`) and the next.
int32_t PairAt(const int16_t* frames, Position position, uint32_t lastPair) {
  int32_t pair;
  std::memcpy(&pair, frames + std::min(static_cast<uint32_t>(position >> FractionBits), lastPair), sizeof pair);
  return pair;
}

// For one vector's lanes, each j frames from its reference frame (`steps`) and so K = j * step
// from it, with their fractions plus 2^31: the carry thresholds (mixer_kernels.h) and the byte
// indices of the lanes' pairs in a window when no lane carries and when every lane does (borrows),
// so that a pass picks each lane's by one blend.
struct Lanes {
  __m128i threshold;
  __m128i controlBase;
  __m128i controlCarried;
};

template <bool Backward, int32_t Back>
QUANDREL_SSE41_TARGET inline Lanes LanesOf(__m128i steps, uint64_t step, __m128i biasedFraction) {
  const __m128i lowWord = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step)));
  const __m128i offsetLow = _mm_mullo_epi32(steps, lowWord);
  const __m128i lowCarries = _mm_blend_epi16(_mm_srli_epi64(_mm_mul_epu32(steps, lowWord), 32),
                                             _mm_mul_epu32(_mm_srli_epi64(steps, 32), lowWord), 0xCC);
  const __m128i offsetWhole =
      _mm_add_epi32(_mm_mullo_epi32(steps, _mm_set1_epi32(static_cast<int32_t>(step >> 32))), lowCarries);
  const __m128i offsetBase = Backward ? _mm_sub_epi32(_mm_set1_epi32(Back), offsetWhole) : offsetWhole;
  const __m128i parity = _mm_and_si128(biasedFraction, _mm_set1_epi32(1));
  const __m128i atZero = _mm_cmpeq_epi32(offsetLow, _mm_setzero_si128());
  const __m128i threshold =
      Backward ? _mm_or_si128(_mm_sub_epi32(_mm_sub_epi32(_mm_setzero_si128(), offsetLow), parity), atZero)
               : _mm_sub_epi32(offsetLow, _mm_andnot_si128(atZero, parity));
  const __m128i controlBase =
      _mm_add_epi32(_mm_mullo_epi32(offsetBase, _mm_set1_epi32(0x02020202)), _mm_set1_epi32(0x03020100));
  return {_mm_xor_si128(threshold, _mm_set1_epi32(INT32_MIN)), controlBase,
          _mm_add_epi32(controlBase, _mm_set1_epi32(Backward ? -0x02020202 : 0x02020202))};
}

// The pairs of a pass's eight frames: frames 0-3 in `first`, 4-7 in `second`, each in the lanes'
// order.
struct PassPairs {
  __m128i first;
  __m128i second;
};

// What the pair reads of a pass need.
struct Reach {
  uint64_t step;
  Lanes first, second;
  uint32_t windowLimit;  // a window at or below this stays inside the sample
};

template <bool Backward>
QUANDREL_SSE41_TARGET inline __m128i Shuffled(__m128i window, const Lanes& lanes, __m128i doubled) {
  const __m128i below = _mm_cmpgt_epi32(lanes.threshold, doubled);  // carried, or for a backward pass not borrowed
  const __m128i control = Backward ? _mm_blendv_epi8(lanes.controlCarried, lanes.controlBase, below)
                                   : _mm_blendv_epi8(lanes.controlBase, lanes.controlCarried, below);
  return _mm_shuffle_epi8(window, control);
}

// The position `distance` on from `position` in the direction of play (wrapping, as positions do).
template <bool Backward>
inline Position Moved(Position position, uint64_t distance) {
  return Backward ? position - distance : position + distance;
}

// A backward window starts this many frames before its reference frame's whole part, so that the
// lanes' pairs lie after it.
constexpr int32_t BackwardWindowStart = 6;

// The frame a window starts from.
template <bool Backward>
inline uint32_t WindowBase(Position reference) {
  return static_cast<uint32_t>(WholeOf(reference) - (Backward ? BackwardWindowStart : 0));
}

// Whether the windows of the pass from `first` lie inside the sample. With Span 4 the second
// vector's window starts 4 frames on: from frame 0 on the bases rise, so the second tells;
// playing backward they fall, and may fall below 0, so both tell.
template <bool Backward, int Span>
inline bool WindowsFit(const Reach& reach, Position first) {
  const uint32_t base = WindowBase<Backward>(first);
  if constexpr (Span == 8) return base <= reach.windowLimit;
  const uint32_t secondBase = WindowBase<Backward>(Moved<Backward>(first, 4 * reach.step));
  return secondBase <= reach.windowLimit && (!Backward || base <= reach.windowLimit);
}

// The pairs of the pass from `first`, shuffled out of its windows, which lie inside the sample.
template <bool Backward, int Span>
[[gnu::always_inline]] QUANDREL_SSE41_TARGET inline PassPairs WindowPairs(const int16_t* frames, const Reach& reach,
                                                                          Position first, __m128i firstFraction,
                                                                          __m128i secondFraction) {
  const auto window = [frames](Position reference) QUANDREL_SSE41_TARGET {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + WindowBase<Backward>(reference)));
  };
  const __m128i firstWindow = window(first);
  const __m128i secondWindow = Span == 8 ? firstWindow : window(Moved<Backward>(first, 4 * reach.step));
  return {Shuffled<Backward>(firstWindow, reach.first, firstFraction),
          Shuffled<Backward>(secondWindow, reach.second, secondFraction)};
}

// The pairs of the pass from `first` read one by one. A segment's last pass may have frames past
// the segment's end, outside the sample: `lastPair`, the last pair inside, holds their reads
// (what they give is not stored); passes inside the segment give UINT32_MAX.
template <bool Backward>
[[gnu::always_inline]] QUANDREL_SSE41_TARGET inline PassPairs ReadPairs(const int16_t* frames, uint64_t step,
                                                                        Position first, uint32_t lastPair) {
  const auto pairOf = [&](uint32_t k) { return PairAt(frames, Moved<Backward>(first, k * step), lastPair); };
  return {_mm_setr_epi32(pairOf(0), pairOf(2), pairOf(1), pairOf(3)),
          _mm_setr_epi32(pairOf(4), pairOf(6), pairOf(5), pairOf(7))};
}

// How many of the `passes` passes from `start` have their windows inside the sample. The bases
// move one way through a segment, so these are the leading passes: none when the first pass's
// windows do not fit, else up to the last pass whose windows do (near the sample's end, or
// before frame 0, the last few passes of a segment may not).
template <bool Backward, int Span>
uint32_t WindowedPasses(const Reach& reach, Position start, uint32_t passes) {
  if (passes == 0 || !WindowsFit<Backward, Span>(reach, start)) return 0;
  const uint64_t advance = 8 * reach.step;
  Position last = Moved<Backward>(start, (passes - 1) * advance);
  while (!WindowsFit<Backward, Span>(reach, last)) {
    --passes;
    last = Moved<!Backward>(last, advance);
  }
  return passes;
}

// A pass mixes eight frames, as two vectors of four. Windows: the lanes' pairs are found in the 8
// frames from a base frame, the whole part of a reference frame (less 6 frames for a backward
// window): with Span 8 one window serves the pass, for steps below 6/7 frames; with Span 4 each
// vector has its own, for steps below 2 frames. A lane j frames from its reference frame lies
// K = j * step after it (before it when playing backward), and its whole offset from the base is K's
// whole part plus the carry of its fraction (less the borrow), found as in the AVX2 kernel. Near
// the sample's end, and for longer steps, the pairs are read one by one.
template <bool Backward, bool Stepped, int Span, bool Windowed>
QUANDREL_SSE41_TARGET void Mix(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  constexpr int32_t Back = Backward && Windowed ? BackwardWindowStart : 0;
  const Position start = segment.position;
  const uint64_t step = segment.step;
  const __m128i laneFrames = Load(LaneFrames);
  const __m128i secondFrames = _mm_add_epi32(laneFrames, _mm_set1_epi32(4));
  const __m128i lowWord = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step)));
  const __m128i startBiased = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(start) ^ 0x80000000u));
  const auto fractionsAt = [&](__m128i lanes) QUANDREL_SSE41_TARGET {
    const __m128i offset = _mm_mullo_epi32(lanes, lowWord);
    return Backward ? _mm_sub_epi32(startBiased, offset) : _mm_add_epi32(startBiased, offset);
  };
  __m128i firstFraction = fractionsAt(laneFrames);
  __m128i secondFraction = fractionsAt(secondFrames);
  const Reach reach{step, LanesOf<Backward, Back>(laneFrames, step, firstFraction),
                    LanesOf<Backward, Back>(Span == 8 ? secondFrames : laneFrames, step, secondFraction),
                    segment.readableFrames - 8};
  firstFraction = _mm_and_si128(firstFraction, _mm_set1_epi32(~1));
  secondFraction = _mm_and_si128(secondFraction, _mm_set1_epi32(~1));
  const uint64_t advance = 8 * step;
  const __m128i fractionAdvance = _mm_set1_epi32(static_cast<int32_t>(Backward ? 0u - advance : advance));

  // The gains of frames 0-1, 2-3, 4-5 and 6-7 of a pass (whole gains: g / 128 in the first).
  const __m128i gainPairs = _mm_unpacklo_epi32(_mm_set1_epi32(segment.gainLeft), _mm_set1_epi32(segment.gainRight));
  const __m128i deltaPairs = _mm_unpacklo_epi32(_mm_set1_epi32(segment.deltaLeft), _mm_set1_epi32(segment.deltaRight));
  Gains firstGains, secondGains;
  if constexpr (Stepped) {
    const __m128i first = _mm_add_epi32(_mm_add_epi32(gainPairs, _mm_set1_epi32(1 << 16)),
                                        _mm_mullo_epi32(deltaPairs, _mm_setr_epi32(0, 0, 1, 1)));
    const __m128i passStep = _mm_slli_epi32(deltaPairs, 3);
    firstGains = {first, _mm_add_epi32(first, _mm_slli_epi32(deltaPairs, 1)), passStep};
    secondGains = {_mm_add_epi32(first, _mm_slli_epi32(deltaPairs, 2)),
                   _mm_add_epi32(first, _mm_mullo_epi32(deltaPairs, _mm_set1_epi32(6))), passStep};
  } else {
    firstGains.first = secondGains.first = _mm_srai_epi32(gainPairs, 7);
  }

  const auto addTo = [](uint32_t* at, __m128i sums) QUANDREL_SSE41_TARGET {
    __m128i* words = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(words, _mm_add_epi32(_mm_loadu_si128(words), sums));
  };
  Position first = start;
  uint32_t* at = out;
  const auto mixPass = [&](const PassPairs& pairs) QUANDREL_SSE41_TARGET __attribute__((always_inline)) {
    const Output firstSums = Sums<Stepped>(Interpolate(pairs.first, firstFraction), firstGains);
    const Output secondSums = Sums<Stepped>(Interpolate(pairs.second, secondFraction), secondGains);
    addTo(at, firstSums.first);
    addTo(at + 4, firstSums.second);
    addTo(at + 8, secondSums.first);
    addTo(at + 12, secondSums.second);
    at += 16;
    first = Moved<Backward>(first, advance);
    firstFraction = _mm_add_epi32(firstFraction, fractionAdvance);
    secondFraction = _mm_add_epi32(secondFraction, fractionAdvance);
    if constexpr (Stepped) {
      StepGains(firstGains);
      StepGains(secondGains);
    }
  };
  const uint32_t passes = count / 8;
  uint32_t* const passesEnd = out + 16 * passes;
  if constexpr (Windowed && Span == 4) {
    // The passes whose windows lie inside the sample first, with no test each; then the rest.
    uint32_t* const windowedEnd = out + 16 * WindowedPasses<Backward, Span>(reach, start, passes);
    while (at != windowedEnd) mixPass(WindowPairs<Backward, Span>(frames, reach, first, firstFraction, secondFraction));
  } else if constexpr (Windowed) {
    // With one window a pass, testing it every pass measured faster here than the split loop.
    while (at != passesEnd) {
      mixPass(WindowsFit<Backward, Span>(reach, first)
                  ? WindowPairs<Backward, Span>(frames, reach, first, firstFraction, secondFraction)
                  : ReadPairs<Backward>(frames, step, first, UINT32_MAX));
    }
  }
  while (at != passesEnd) mixPass(ReadPairs<Backward>(frames, step, first, UINT32_MAX));
  if (const uint32_t left = count & 7u; left > 0) {
    // The last 1 to 7 frames: only their words are stored.
    const PassPairs pairs = Windowed && WindowsFit<Backward, Span>(reach, first)
                                ? WindowPairs<Backward, Span>(frames, reach, first, firstFraction, secondFraction)
                                : ReadPairs<Backward>(frames, step, first, segment.readableFrames - 2);
    const Output firstSums = Sums<Stepped>(Interpolate(pairs.first, firstFraction), firstGains);
    const Output secondSums = Sums<Stepped>(Interpolate(pairs.second, secondFraction), secondGains);
    const __m128i sums[4] = {firstSums.first, firstSums.second, secondSums.first, secondSums.second};
    if (passes > 0) {
      // The 16 words that end at the segment's end take the tail's 2 * left words, and 0 those
      // of the last pass before them: a branch on the tail's length would be mispredicted often.
      alignas(16) uint32_t words[32];
      __m128i zero = _mm_setzero_si128();
      asm("" : "+x"(zero));  // else GCC zeroes the words with rep stos, which is slow to start
      for (uint32_t j = 0; j < 4; ++j) {
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4 * j), zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 16 + 4 * j), sums[j]);
      }
      const uint32_t tailWords = 2 * left;
      for (uint32_t j = 0; j < 4; ++j) {
        addTo(at + tailWords - 16 + 4 * j,
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + tailWords + 4 * j)));
      }
    } else {
      for (uint32_t j = 0; 2 * j < left; ++j) {
        if (2 * j + 1 < left) {
          addTo(at + 4 * j, sums[j]);
        } else {
          __m128i* words = reinterpret_cast<__m128i*>(at + 4 * j);
          _mm_storel_epi64(words, _mm_add_epi32(_mm_loadl_epi64(words), sums[j]));
        }
      }
    }
  }

  segment.position = Moved<Backward>(start, uint64_t{count} * step);
  segment.gainLeft =
      static_cast<int32_t>(static_cast<uint32_t>(segment.gainLeft) + count * static_cast<uint32_t>(segment.deltaLeft));
  segment.gainRight = static_cast<int32_t>(static_cast<uint32_t>(segment.gainRight) +
                                           count * static_cast<uint32_t>(segment.deltaRight));
}

template <bool Backward, bool Stepped>
QUANDREL_SSE41_TARGET void MixWithReach(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  const bool windows = segment.readableFrames >= 8;
  if (windows && segment.step < (uint64_t{6} << FractionBits) / 7) {
    Mix<Backward, Stepped, 8, true>(frames, segment, out, count);
  } else if (windows && segment.step < uint64_t{2} << FractionBits) {
    Mix<Backward, Stepped, 4, true>(frames, segment, out, count);
  } else {
    Mix<Backward, Stepped, 8, false>(frames, segment, out, count);
  }
}

template <bool Backward>
QUANDREL_SSE41_TARGET void MixInDirection(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (HasWholeGains(segment)) {
    MixWithReach<Backward, false>(frames, segment, out, count);
  } else {
    MixWithReach<Backward, true>(frames, segment, out, count);
  }
}

}  // namespace

void QUANDREL_SSE41_ENTRY(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  segment.backward ? MixInDirection<true>(frames, segment, out, count)
                   : MixInDirection<false>(frames, segment, out, count);
}

}  // namespace quandrel::mixing

#endif
