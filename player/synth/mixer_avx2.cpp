// The AVX2 kernel: eight frames per step, the last frames of a segment by one masked step. Every
// lane computes exactly what the scalar kernel computes for its frame.
#include "player/synth/mixer_kernels.h"

#if defined(QUANDREL_MIX_X86)

#include <immintrin.h>

namespace quandrel::mixing {

namespace {

// Lane k holds frame LaneFrames[k] of a group of eight: frames 0-3 in the even lanes and 4-7 in
// the odd ones, as the 64-bit products of Interpolate take them, so that copying the odd lane of
// each product into the even one gives frames 0-3 (4-7) as interleaved output in order.
alignas(32) constexpr int32_t LaneFrames[8] = {0, 4, 1, 5, 2, 6, 3, 7};

// For each lane, how many steps its frame lies from its reference frame, every Span-th frame.
template <int Span>
alignas(32) constexpr int32_t LaneSteps[8] = {0 % Span, 4 % Span, 1 % Span, 5 % Span,
                                              2 % Span, 6 % Span, 3 % Span, 7 % Span};

// The lanes of each reference frame, for groups measured from every Span-th frame.
template <int Span>
constexpr int LanesOfReference(int reference) {
  int lanes = 0;
  for (int k = 0; k < 8; ++k) lanes |= LaneFrames[k] / Span == reference ? 1 << k : 0;
  return lanes;
}

QUANDREL_AVX2 inline __m256i Load(const void* words) { return _mm256_load_si256(static_cast<const __m256i*>(words)); }

// The interpolated samples scaled by 64, 64 * s0 + floor((s1 - s0) * w / 2^25) with w the
// fraction shifted right by 1, from the pairs (s0 in the low half, s1 in the high half) and the
// lanes' fractions plus 2^31 with bit 0 cleared (mod 2^32, see Mix), each in the odd lane of its
// 64-bit product: frames 0-3, from the even lanes, in `fromEven`, 4-7 in `fromOdd` (the even lanes
// hold no sample).
//
// The product is taken whole, at 64 bits, by pmuldq on the even and on the odd lanes: pmaddwd
// gives 64 * d = 64 * (s1 - s0), and 2w is the fraction as kept, its lowest bit cleared, so the
// second term is floor(64 * d * 2w / 2^32), the product's high half. pmuldq reads the biased 2w as
// signed, which is 2w - 2^31 for every fraction: the product is 2^37 * d short, the term 32 * d,
// and 64 * s0 + 32 * d = 32 * (s0 + s1) gives it back.
struct Interpolated {
  __m256i fromEven;
  __m256i fromOdd;
};

QUANDREL_AVX2 inline Interpolated Interpolate(__m256i pairs, __m256i doubled) {
  const __m256i difference = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0040FFC0));  // s1 * 64 + s0 * -64
  const __m256i evenProducts = _mm256_mul_epi32(difference, doubled);
  const __m256i oddProducts = _mm256_mul_epi32(_mm256_srli_epi64(difference, 32), _mm256_srli_epi64(doubled, 32));
  const __m256i base = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00200020));  // 32 * (s0 + s1)
  return {_mm256_add_epi32(evenProducts, _mm256_slli_epi64(base, 32)), _mm256_add_epi32(oddProducts, base)};
}

// R(v * g) = floor((v * g + (v * g < 0 ? 64 : 0)) / 128) for gains g in 0..2^15 - 1, by pmaddwd's
// 16 x 16-bit products, with `gains` holding g in the low half and 1 in the high half: v =
// 128 * vh + vl (vl in 0..127, |vh| <= 2^14 as |v| <= 2^21) and s = [v < 0], so R(v * g) =
// vh * g + floor((vl * g + 64 * s) / 128). The high half of vh is -s: pmaddwd of vh with the
// gains is vh * g - s. The high half of v is -32..31, so its bits 6 and 7 are 192 * s: pmaddwd of
// (vl, 192 * s) with the gains is vl * g + 192 * s, and its floor / 128 gives the s back.
QUANDREL_AVX2 inline __m256i Scale(__m256i v, __m256i gains) {
  const __m256i high = _mm256_srai_epi32(v, 7);
  const __m256i lowAndSign = _mm256_and_si256(v, _mm256_set1_epi32(0x00C0007F));
  return _mm256_add_epi32(_mm256_madd_epi16(high, gains), _mm256_srai_epi32(_mm256_madd_epi16(lowAndSign, gains), 7));
}

// The gains of a group's output words, frames 0-3 in the first vector and 4-7 in the second, left
// then right. Whole gains (multiples of 128, settled) are kept as g / 128 in `first`: then
// R(v * 128 * t) = v * t. Stepped gains are kept as Scale's factors, g + (1 << 16) (which steps
// alike while g stays in 0..2^15 - 1), and step by eight frames' change.
struct Gains {
  __m256i first, second;
  __m256i step;
};

// The output words of a group: frames 0-3 and frames 4-7, left and right interleaved.
struct Output {
  __m256i first;
  __m256i second;
};

template <bool Stepped>
QUANDREL_AVX2 inline Output Sums(const Interpolated& v, const Gains& gains) {
  const __m256i first = _mm256_shuffle_epi32(v.fromEven, _MM_SHUFFLE(3, 3, 1, 1));
  const __m256i second = _mm256_shuffle_epi32(v.fromOdd, _MM_SHUFFLE(3, 3, 1, 1));
  if constexpr (Stepped) {
    return {Scale(first, gains.first), Scale(second, gains.second)};
  }
  return {_mm256_mullo_epi32(first, gains.first), _mm256_mullo_epi32(second, gains.first)};
}

template <bool Stepped>
QUANDREL_AVX2 inline void StepGains(Gains& gains) {
  if constexpr (Stepped) {
    gains.first = _mm256_add_epi32(gains.first, gains.step);
    gains.second = _mm256_add_epi32(gains.second, gains.step);
  }
}

template <int Lanes>
QUANDREL_AVX2 inline __m256i Blend(__m256i a, __m256i b) {
  return _mm256_blend_epi32(a, b, Lanes);
}

// The lanes' base frames, from the base of each reference frame.
template <int Span>
QUANDREL_AVX2 inline __m256i Bases(const uint32_t (&bases)[8 / Span]) {
  __m256i lanes = _mm256_set1_epi32(static_cast<int32_t>(bases[0]));
  if constexpr (Span == 4)
    lanes = Blend<LanesOfReference<4>(1)>(lanes, _mm256_set1_epi32(static_cast<int32_t>(bases[1])));
  if constexpr (Span == 2) {
    lanes = Blend<LanesOfReference<2>(1)>(lanes, _mm256_set1_epi32(static_cast<int32_t>(bases[1])));
    lanes = Blend<LanesOfReference<2>(2)>(lanes, _mm256_set1_epi32(static_cast<int32_t>(bases[2])));
    lanes = Blend<LanesOfReference<2>(3)>(lanes, _mm256_set1_epi32(static_cast<int32_t>(bases[3])));
  }
  return lanes;
}

// -1 in the lanes below their carry threshold, else 0: those whose offset from the reference
// frame carried, or for a backward group did not borrow.
QUANDREL_AVX2 inline __m256i BelowThreshold(__m256i doubled, __m256i threshold) {
  return _mm256_cmpgt_epi32(threshold, doubled);
}

// What a carry (borrow) adds to a lane, in the lanes that carried (borrowed).
template <bool Backward>
QUANDREL_AVX2 inline __m256i CarryOf(__m256i below, __m256i carry) {
  return Backward ? _mm256_andnot_si256(below, carry) : _mm256_and_si256(below, carry);
}

// The pair of every lane, from eight frames at its reference frame's base, by byte indices.
// With Span 2 the low half's lanes belong to references 0 and 2 and the high half's to 1 and 3,
// so two windows put side by side serve them with two shuffles.
template <int Span>
QUANDREL_AVX2 inline __m256i WindowPairs(const int16_t* frames, const uint32_t (&bases)[8 / Span], __m256i control) {
  const auto window = [frames](uint32_t base)
                          QUANDREL_AVX2 { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + base)); };
  if constexpr (Span == 2) {
    static_assert(LanesOfReference<2>(0) == 0x05 && LanesOfReference<2>(1) == 0x50 && LanesOfReference<2>(2) == 0x0A &&
                  LanesOfReference<2>(3) == 0xA0);
    const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(window(bases[0])), window(bases[1]), 1);
    const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(window(bases[2])), window(bases[3]), 1);
    return Blend<0xAA>(_mm256_shuffle_epi8(first, control), _mm256_shuffle_epi8(second, control));
  }
  __m256i pairs = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(window(bases[0])), control);
  if constexpr (Span == 4) {
    pairs = Blend<LanesOfReference<4>(1)>(pairs,
                                          _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(window(bases[1])), control));
  }
  return pairs;
}

// The lanes' offsets from their base frames: without a carry, and what a carry adds, as words
// and as the byte indices of WindowPairs.
struct Offsets {
  __m256i words;
  __m256i wordCarry;
  __m256i controls;
  __m256i controlCarry;
};

// The frame pairs of a group: from the windows when they lie inside the sample, else gathered
// (only in the lanes of `lanes`, the others read nothing).
template <bool Backward, int Span, bool Windowed>
QUANDREL_AVX2 inline __m256i GroupPairs(const int16_t* frames, const uint32_t (&bases)[8 / Span], bool inside,
                                        __m256i below, const Offsets& offsets, __m256i lanes) {
  if constexpr (Windowed) {
    if (inside)
      return WindowPairs<Span>(frames, bases,
                               _mm256_add_epi32(offsets.controls, CarryOf<Backward>(below, offsets.controlCarry)));
  }
  const __m256i wholes = _mm256_add_epi32(Bases<Span>(bases),
                                          _mm256_add_epi32(offsets.words, CarryOf<Backward>(below, offsets.wordCarry)));
  return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(frames), wholes, lanes, 2);
}

// Stepped: gains in 0..2^15 - 1, stepped by the deltas after every frame (a settled voice whose
// gains are not multiples of 128 runs here with deltas of 0). Otherwise both gains are multiples
// of 128 and hold for the segment.
//
// Where the lanes read: the frames of a group are measured from reference frames, every Span-th
// frame, whose positions are kept as scalars. Lane k lies j = 0..Span - 1 steps (the 32.32
// offset K = j * step) after its reference frame, or before it when playing backward. The lanes
// keep their fractions, f_k = f_ref + K (mod 2^32), and find their whole parts from the carry of
// that addition (the borrow of f_ref - K), told by the carry thresholds of mixer_kernels.h.
// The whole parts are offsets from a base frame, the reference frame (less 6 frames for a
// backward window).
//
// Windows: with Span 8 for steps below 6/7 frames, Span 4 below 2 frames, Span 2 below 6, the
// pairs of a reference frame lie within 8 frames from its base (at most (Span - 1) * step frames
// apart, and the pair's second frame), so one 16-byte load shuffled by bytes gives them (copied
// into both halves, so that every lane can take from it). Near the sample's end, and for longer
// steps, the pairs are gathered.
template <bool Backward, bool Stepped, int Span, bool Windowed>
QUANDREL_AVX2 void Mix(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  constexpr int References = 8 / Span;
  constexpr uint32_t Back = Backward && Windowed ? 6 : 0;  // a backward window starts this far below
  const Position start = segment.position;
  const uint64_t step = segment.step;
  const int32_t sign = Backward ? -1 : 1;
  const uint32_t stepLow = static_cast<uint32_t>(step);
  const __m256i stepsFromReference = Load(LaneSteps<Span>);
  // K for every lane: its low word, and its whole part (K's high word plus the high word of the
  // lane's multiple of the step's low word, from pmuludq's even and odd products).
  const __m256i lowWord = _mm256_set1_epi32(static_cast<int32_t>(stepLow));
  const __m256i offsetLow = _mm256_mullo_epi32(stepsFromReference, lowWord);
  const __m256i lowCarries =
      _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epu32(stepsFromReference, lowWord), 32),
                         _mm256_mul_epu32(_mm256_srli_epi64(stepsFromReference, 32), lowWord), 0xAA);
  const __m256i offsetWhole = _mm256_add_epi32(
      _mm256_mullo_epi32(stepsFromReference, _mm256_set1_epi32(static_cast<int32_t>(step >> 32))), lowCarries);
  // Offsets from the base without a carry or borrow, as words and as byte indices of the words.
  const __m256i offsetBase =
      Backward ? _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int32_t>(Back)), offsetWhole) : offsetWhole;
  const __m256i controlBase =
      _mm256_add_epi32(_mm256_mullo_epi32(offsetBase, _mm256_set1_epi32(0x02020202)), _mm256_set1_epi32(0x03020100));
  const Offsets offsets{offsetBase, _mm256_set1_epi32(sign), controlBase, _mm256_set1_epi32(sign * 0x02020202)};
  const __m256i fromStart = _mm256_mullo_epi32(Load(LaneFrames), lowWord);
  // The lanes' fractions plus 2^31 (the top bit flipped): signed compares order them as unsigned.
  // They are kept with bit 0 cleared, and carries told by thresholds (mixer_kernels.h).
  const __m256i startBiased = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(start) ^ 0x80000000u));
  __m256i fraction = Backward ? _mm256_sub_epi32(startBiased, fromStart) : _mm256_add_epi32(startBiased, fromStart);
  const __m256i parity = _mm256_and_si256(fraction, _mm256_set1_epi32(1));
  const __m256i atZero = _mm256_cmpeq_epi32(offsetLow, _mm256_setzero_si256());
  const __m256i threshold = _mm256_xor_si256(
      Backward ? _mm256_or_si256(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), offsetLow), parity), atZero)
               : _mm256_sub_epi32(offsetLow, _mm256_andnot_si256(atZero, parity)),
      _mm256_set1_epi32(INT32_MIN));
  fraction = _mm256_and_si256(fraction, _mm256_set1_epi32(~1));
  const uint64_t advance = 8 * step;
  const __m256i fractionAdvance = _mm256_set1_epi32(static_cast<int32_t>(Backward ? 0u - advance : advance));
  const uint32_t windowLimit = segment.readableFrames - 8;  // a window at or below this stays inside

  // Left and right alternate in the output words; frames 0-3 and 4-7 of a group.
  const __m256i gainPairs =
      _mm256_unpacklo_epi32(_mm256_set1_epi32(segment.gainLeft), _mm256_set1_epi32(segment.gainRight));
  const __m256i deltaPairs =
      _mm256_unpacklo_epi32(_mm256_set1_epi32(segment.deltaLeft), _mm256_set1_epi32(segment.deltaRight));
  Gains groupGains;
  if constexpr (Stepped) {
    const __m256i first = _mm256_add_epi32(_mm256_add_epi32(gainPairs, _mm256_set1_epi32(1 << 16)),
                                           _mm256_mullo_epi32(deltaPairs, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
    groupGains = {first, _mm256_add_epi32(first, _mm256_slli_epi32(deltaPairs, 2)), _mm256_slli_epi32(deltaPairs, 3)};
  } else {
    groupGains.first = _mm256_srai_epi32(gainPairs, 7);
  }

  const auto advanceBy = [step](Position p, uint64_t frameCount) {
    return Backward ? p - frameCount * step : p + frameCount * step;
  };
  // The base frame of every reference frame of the group starting at `first`; whether all their
  // windows lie inside the sample. The bases rise with the references from frame 0 on, so the
  // last one tells; playing backward they fall, and may fall below 0, so the outermost two tell.
  const auto findBases = [&](Position first, uint32_t(&bases)[References]) {
#pragma GCC unroll 4
    for (int r = 0; r < References; ++r) {
      bases[r] = static_cast<uint32_t>(WholeOf(advanceBy(first, static_cast<uint64_t>(r) * Span))) - Back;
    }
    return bases[References - 1] <= windowLimit && (!Backward || bases[0] <= windowLimit);
  };
  Position first = start;  // the group's first frame
  const __m256i allLanes = _mm256_set1_epi32(-1);
  const auto pairsOf = [&](Position groupStart, __m256i groupFraction) QUANDREL_AVX2 {
    uint32_t bases[References];
    const bool inside = findBases(groupStart, bases);
    return GroupPairs<Backward, Span, Windowed>(frames, bases, inside, BelowThreshold(groupFraction, threshold),
                                                offsets, allLanes);
  };
  const auto mixGroup = [&](__m256i pairs, uint32_t* at) QUANDREL_AVX2 {
    const Output sums = Sums<Stepped>(Interpolate(pairs, fraction), groupGains);
    __m256i* words = reinterpret_cast<__m256i*>(at);
    _mm256_storeu_si256(words, _mm256_add_epi32(_mm256_loadu_si256(words), sums.first));
    _mm256_storeu_si256(words + 1, _mm256_add_epi32(_mm256_loadu_si256(words + 1), sums.second));
    first = advanceBy(first, 8);
    fraction = _mm256_add_epi32(fraction, fractionAdvance);
    StepGains<Stepped>(groupGains);
  };
  const uint32_t i = count & ~7u;  // the frames of whole groups
  if (i > 0) {
    // The pairs of the next group are read while this one is mixed, so that the reads and the
    // shuffles are off each group's chain of dependent operations, which bounds the loop.
    // Two groups a pass, so that no register is copied from one group to the next.
    uint32_t* at = out;
    uint32_t* const last = out + 2 * (i - 8);
    const auto nextPairs = [&]() QUANDREL_AVX2 {
      return pairsOf(advanceBy(first, 8), _mm256_add_epi32(fraction, fractionAdvance));
    };
    __m256i pairs = pairsOf(first, fraction);
    if ((i / 8) % 2 == 0) {
      const __m256i next = nextPairs();
      mixGroup(pairs, at);
      at += 16;
      pairs = next;
    }
    for (; at != last; at += 32) {
      const __m256i second = nextPairs();
      mixGroup(pairs, at);
      pairs = nextPairs();
      mixGroup(second, at + 16);
    }
    mixGroup(pairs, at);
  }
  if (i < count) {
    // The last 1 to 7 frames: the lanes beyond them store nothing, and read nothing where the
    // pairs are gathered (windows inside the sample may be read whole).
    const __m256i left = _mm256_set1_epi32(static_cast<int32_t>(count - i));
    uint32_t bases[References];
    const bool inside = findBases(first, bases);
    const __m256i pairs =
        GroupPairs<Backward, Span, Windowed>(frames, bases, inside, BelowThreshold(fraction, threshold), offsets,
                                             _mm256_cmpgt_epi32(left, Load(LaneFrames)));
    const Output sums = Sums<Stepped>(Interpolate(pairs, fraction), groupGains);
    const __m256i firstMask = _mm256_cmpgt_epi32(left, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256i secondMask = _mm256_cmpgt_epi32(left, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    int* words = reinterpret_cast<int*>(out + 2 * i);
    _mm256_maskstore_epi32(words, firstMask, _mm256_add_epi32(_mm256_maskload_epi32(words, firstMask), sums.first));
    _mm256_maskstore_epi32(words + 8, secondMask,
                           _mm256_add_epi32(_mm256_maskload_epi32(words + 8, secondMask), sums.second));
  }

  segment.position = advanceBy(start, count);
  if constexpr (Stepped) {  // whole gains come with deltas of 0
    segment.gainLeft = static_cast<int32_t>(static_cast<uint32_t>(segment.gainLeft) +
                                            count * static_cast<uint32_t>(segment.deltaLeft));
    segment.gainRight = static_cast<int32_t>(static_cast<uint32_t>(segment.gainRight) +
                                             count * static_cast<uint32_t>(segment.deltaRight));
  }
}

// Inline, as the kernels are called from here (a call each would be a good part of a short
// segment's cost).
template <bool Backward, bool Stepped>
[[gnu::always_inline]] QUANDREL_AVX2 inline void MixWithReach(const int16_t* frames, Segment& segment, uint32_t* out,
                                                              uint32_t count) {
  const bool windows = segment.readableFrames >= 8;
  const uint64_t step = segment.step;
  if (windows && step < (uint64_t{6} << FractionBits) / 7) {
    Mix<Backward, Stepped, 8, true>(frames, segment, out, count);
  } else if (windows && step < uint64_t{2} << FractionBits) {
    Mix<Backward, Stepped, 4, true>(frames, segment, out, count);
  } else if (windows && step < uint64_t{6} << FractionBits) {
    Mix<Backward, Stepped, 2, true>(frames, segment, out, count);
  } else {
    Mix<Backward, Stepped, 8, false>(frames, segment, out, count);
  }
}

template <bool Backward>
[[gnu::always_inline]] QUANDREL_AVX2 inline void MixInDirection(const int16_t* frames, Segment& segment, uint32_t* out,
                                                                uint32_t count) {
  if (HasWholeGains(segment)) {
    MixWithReach<Backward, false>(frames, segment, out, count);
  } else {
    MixWithReach<Backward, true>(frames, segment, out, count);
  }
}

}  // namespace

QUANDREL_AVX2 void MixFramesAvx2(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  segment.backward ? MixInDirection<true>(frames, segment, out, count)
                   : MixInDirection<false>(frames, segment, out, count);
}

}  // namespace quandrel::mixing

#endif
