// The AVX-512 kernel: the AVX2 kernel's arithmetic (the exactness arguments are there) on sixteen
// frames per step, for steps below 4 frames, which is nearly all of music. The pairs of a step
// come from a window of 32 or 64 frames permuted by words; the last frames of a segment are one
// masked step. Segments at longer steps go to the AVX2 kernel.
#include "player/synth/mixer_kernels.h"

#if defined(QUANDREL_MIX_AVX512)

#include "player/synth/x86_intrinsics.h"

namespace quandrel::mixing {

namespace {

// Lane k holds frame LaneFrames[k] of a group of sixteen: frames 0-7 in the even lanes and 8-15
// in the odd ones, as the 64-bit products of Interpolate take them, so that copying the odd lane of
// each product into the even one gives frames 0-7 (8-15) as interleaved output in order.
alignas(64) constexpr int32_t LaneFrames[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};

// The frame of each output word, left and right, in the first output vector of a group.
alignas(64) constexpr int32_t WordFrames[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};

QUANDREL_AVX512 inline __m512i Load(const void* words) { return _mm512_load_si512(words); }

struct Interpolated {
  __m512i fromEven;
  __m512i fromOdd;
};

// 64 * s0 + floor((s1 - s0) * w / 2^25) from the pairs and the fractions plus 2^31 with bit 0
// cleared, as the AVX2 kernel computes it, each in the odd lane of its 64-bit product: frames 0-7,
// from the even lanes, in `fromEven`, 8-15 in `fromOdd`.
QUANDREL_AVX512 inline Interpolated Interpolate(__m512i pairs, __m512i doubled) {
  const __m512i difference = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x0040FFC0));  // s1 * 64 + s0 * -64
  const __m512i evenProducts = _mm512_mul_epi32(difference, doubled);
  const __m512i oddProducts = _mm512_mul_epi32(_mm512_srli_epi64(difference, 32), _mm512_srli_epi64(doubled, 32));
  const __m512i base = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00200020));  // 32 * (s0 + s1)
  return {_mm512_add_epi32(evenProducts, _mm512_slli_epi64(base, 32)), _mm512_add_epi32(oddProducts, base)};
}

// R(v * g) for gains g in 0..2^15 - 1, `gains` = g + (1 << 16), as in the AVX2 kernel.
QUANDREL_AVX512 inline __m512i Scale(__m512i v, __m512i gains) {
  const __m512i high = _mm512_srai_epi32(v, 7);
  const __m512i lowAndSign = _mm512_and_si512(v, _mm512_set1_epi32(0x00C0007F));
  return _mm512_add_epi32(_mm512_madd_epi16(high, gains), _mm512_srai_epi32(_mm512_madd_epi16(lowAndSign, gains), 7));
}

// The gains of a group's output words, frames 0-7 in the first vector and 8-15 in the second: as
// g / 128 in `first` when settled, else as Scale's factors, stepped by sixteen frames' change.
struct Gains {
  __m512i first, second;
  __m512i step;
};

struct Output {
  __m512i first;
  __m512i second;
};

template <bool Stepped>
QUANDREL_AVX512 inline Output Sums(const Interpolated& v, const Gains& gains) {
  const __m512i first = _mm512_shuffle_epi32(v.fromEven, static_cast<_MM_PERM_ENUM>(_MM_SHUFFLE(3, 3, 1, 1)));
  const __m512i second = _mm512_shuffle_epi32(v.fromOdd, static_cast<_MM_PERM_ENUM>(_MM_SHUFFLE(3, 3, 1, 1)));
  if constexpr (Stepped) {
    return {Scale(first, gains.first), Scale(second, gains.second)};
  }
  return {_mm512_mullo_epi32(first, gains.first), _mm512_mullo_epi32(second, gains.first)};
}

// The pair of every lane: two words of the window, a run of Reach frames from the base frame,
// picked by the lanes' word indices (one 64-byte load, or two and a permute of both). Where the
// window does not lie inside the sample the pairs are gathered (only in the lanes of `lanes`).
template <int Reach>
QUANDREL_AVX512 inline __m512i GroupPairs(const int16_t* frames, uint32_t base, bool inside, __m512i control,
                                          __mmask16 lanes) {
  if (inside) {
    const __m512i low = _mm512_loadu_si512(frames + base);
    if constexpr (Reach == 32) return _mm512_permutexvar_epi16(control, low);
    return _mm512_permutex2var_epi16(low, control, _mm512_loadu_si512(frames + base + 32));
  }
  // The base may lie below frame 0 playing backward; no lane that is read lies there.
  const __m512i wholes = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(base)),
                                          _mm512_and_si512(control, _mm512_set1_epi32(0xFFFF)));
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, wholes, frames, 2);
}

// Where the lanes read: lane k lies K = LaneFrames[k] * step after the group's first frame, or
// before it playing backward. The lanes keep their fractions, f_k = f_first + K (mod 2^32), and
// find their whole parts from the carry of that addition: f_k < K (unsigned) exactly when it
// carried, f_k > ~K when f_first - K borrowed. The whole parts are offsets from the window's base:
// the group's first whole frame, less Reach - 2 frames playing backward. With steps below
// (Reach - 2) / 15 every lane's pair lies within the window.
template <bool Backward, bool Stepped, int Reach>
QUANDREL_AVX512 void Mix(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  constexpr uint32_t Back = Backward ? Reach - 2 : 0;
  const Position start = segment.position;
  const uint64_t step = segment.step;
  const __m512i laneFrames = Load(LaneFrames);
  const __m512i lowWord = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step)));
  // K's low word, and its whole part: K's high word plus the high word of the lane's multiple of
  // the step's low word, from pmuludq's even and odd products.
  const __m512i offsetLow = _mm512_mullo_epi32(laneFrames, lowWord);
  const __m512i lowCarries =
      _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(_mm512_mul_epu32(laneFrames, lowWord), 32),
                              _mm512_mul_epu32(_mm512_srli_epi64(laneFrames, 32), lowWord));
  const __m512i offsetWhole =
      _mm512_add_epi32(_mm512_mullo_epi32(laneFrames, _mm512_set1_epi32(static_cast<int32_t>(step >> 32))), lowCarries);
  const __m512i offsetBase =
      Backward ? _mm512_sub_epi32(_mm512_set1_epi32(static_cast<int32_t>(Back)), offsetWhole) : offsetWhole;
  // The word indices of a lane's pair, (o, o + 1) for its offset o, and what a carry adds.
  const __m512i controls =
      _mm512_add_epi32(_mm512_mullo_epi32(offsetBase, _mm512_set1_epi32(0x00010001)), _mm512_set1_epi32(0x00010000));
  const __m512i controlCarry = _mm512_set1_epi32(Backward ? -0x00010001 : 0x00010001);
  // The lanes' fractions plus 2^31, kept with bit 0 cleared, and the carry thresholds
  // (mixer_kernels.h) with the top bit flipped: signed compares order them as unsigned, and
  // Interpolate takes the fractions so.
  const __m512i startBiased = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(start) ^ 0x80000000u));
  __m512i fraction = Backward ? _mm512_sub_epi32(startBiased, offsetLow) : _mm512_add_epi32(startBiased, offsetLow);
  const __m512i parity = _mm512_and_si512(fraction, _mm512_set1_epi32(1));
  const __mmask16 atZero = _mm512_cmpeq_epi32_mask(offsetLow, _mm512_setzero_si512());
  const __m512i threshold = _mm512_xor_si512(
      Backward ? _mm512_mask_mov_epi32(_mm512_sub_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), offsetLow), parity),
                                       atZero, _mm512_set1_epi32(-1))
               : _mm512_mask_sub_epi32(offsetLow, _knot_mask16(atZero), offsetLow, parity),
      _mm512_set1_epi32(INT32_MIN));
  fraction = _mm512_and_si512(fraction, _mm512_set1_epi32(~1));
  const uint64_t advance = 16 * step;
  const __m512i fractionAdvance =
      _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(Backward ? 0 - advance : advance)));
  const uint32_t windowLimit = segment.readableFrames - Reach;  // a window at or below this stays inside

  // Left and right alternate in the output words; frames 0-7 and 8-15 of a group.
  const __m512i gainPairs =
      _mm512_unpacklo_epi32(_mm512_set1_epi32(segment.gainLeft), _mm512_set1_epi32(segment.gainRight));
  Gains gains;
  if constexpr (Stepped) {
    const __m512i deltaPairs =
        _mm512_unpacklo_epi32(_mm512_set1_epi32(segment.deltaLeft), _mm512_set1_epi32(segment.deltaRight));
    const __m512i first = _mm512_add_epi32(_mm512_add_epi32(gainPairs, _mm512_set1_epi32(1 << 16)),
                                           _mm512_mullo_epi32(deltaPairs, Load(WordFrames)));
    gains = {first, _mm512_add_epi32(first, _mm512_slli_epi32(deltaPairs, 3)), _mm512_slli_epi32(deltaPairs, 4)};
  } else {
    gains.first = _mm512_srai_epi32(gainPairs, 7);
  }

  Position first = start;  // the group's first frame
  const auto pairsOf = [&](__mmask16 lanes) QUANDREL_AVX512 {
    const __mmask16 carried =
        Backward ? _mm512_cmpge_epi32_mask(fraction, threshold) : _mm512_cmplt_epi32_mask(fraction, threshold);
    const __m512i control = _mm512_mask_add_epi32(controls, carried, controls, controlCarry);
    const uint32_t base = static_cast<uint32_t>(WholeOf(first)) - Back;
    return GroupPairs<Reach>(frames, base, base <= windowLimit, control, lanes);
  };
  const auto next = [&]() QUANDREL_AVX512 {
    first = Backward ? first - advance : first + advance;
    fraction = _mm512_add_epi32(fraction, fractionAdvance);
    if constexpr (Stepped) {
      gains.first = _mm512_add_epi32(gains.first, gains.step);
      gains.second = _mm512_add_epi32(gains.second, gains.step);
    }
  };
  uint32_t* at = out;
  uint32_t* const end = out + 2 * (count & ~15u);  // the frames of whole groups
  for (; at != end; at += 32) {
    const Output sums = Sums<Stepped>(Interpolate(pairsOf(0xFFFF), fraction), gains);
    _mm512_storeu_si512(at, _mm512_add_epi32(_mm512_loadu_si512(at), sums.first));
    _mm512_storeu_si512(at + 16, _mm512_add_epi32(_mm512_loadu_si512(at + 16), sums.second));
    next();
  }
  if (const uint32_t left = count & 15u; left > 0) {
    // The last 1 to 15 frames: the words beyond them are neither read nor stored, and where the
    // pairs are gathered the lanes beyond them read nothing.
    const __mmask16 lanes = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(static_cast<int32_t>(left)), Load(LaneFrames));
    const Output sums = Sums<Stepped>(Interpolate(pairsOf(lanes), fraction), gains);
    const uint32_t words = 2 * left;
    const __mmask16 firstMask = _cvtu32_mask16(words >= 16 ? 0xFFFFu : (1u << words) - 1);
    const __mmask16 secondMask = _cvtu32_mask16(words > 16 ? (1u << (words - 16)) - 1 : 0u);
    _mm512_mask_storeu_epi32(at, firstMask, _mm512_add_epi32(_mm512_maskz_loadu_epi32(firstMask, at), sums.first));
    _mm512_mask_storeu_epi32(at + 16, secondMask,
                             _mm512_add_epi32(_mm512_maskz_loadu_epi32(secondMask, at + 16), sums.second));
  }

  segment.position = Backward ? start - count * step : start + count * step;
  if constexpr (Stepped) {  // whole gains come with deltas of 0
    segment.gainLeft = static_cast<int32_t>(static_cast<uint32_t>(segment.gainLeft) +
                                            count * static_cast<uint32_t>(segment.deltaLeft));
    segment.gainRight = static_cast<int32_t>(static_cast<uint32_t>(segment.gainRight) +
                                             count * static_cast<uint32_t>(segment.deltaRight));
  }
}

template <bool Backward, bool Stepped>
[[gnu::always_inline]] QUANDREL_AVX512 inline void MixWithReach(const int16_t* frames, Segment& segment, uint32_t* out,
                                                                uint32_t count) {
  if (segment.step < uint64_t{2} << FractionBits) {
    Mix<Backward, Stepped, 32>(frames, segment, out, count);
  } else {
    Mix<Backward, Stepped, 64>(frames, segment, out, count);
  }
}

template <bool Backward>
[[gnu::always_inline]] QUANDREL_AVX512 inline void MixInDirection(const int16_t* frames, Segment& segment,
                                                                  uint32_t* out, uint32_t count) {
  if (HasWholeGains(segment)) {
    MixWithReach<Backward, false>(frames, segment, out, count);
  } else {
    MixWithReach<Backward, true>(frames, segment, out, count);
  }
}

}  // namespace

QUANDREL_AVX512 void MixFramesAvx512(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  // Windows of 64 frames, for steps below 4 frames (15 * 4 = 60 frames on, and the next frame).
  if (segment.step >= uint64_t{4} << FractionBits || segment.readableFrames < 64) {
    MixFramesAvx2(frames, segment, out, count);
  } else if (segment.backward) {
    MixInDirection<true>(frames, segment, out, count);
  } else {
    MixInDirection<false>(frames, segment, out, count);
  }
}

}  // namespace quandrel::mixing

#endif
