#include "player/sample_conversion.h"

#include <bit>

#include "player/output_stream.h"
#include "player/synth/mixer_cpu.h"

#if defined(QUANDREL_MIX_X86)
#include "player/synth/x86_intrinsics.h"
#endif

namespace quandrel {

namespace {

constexpr uint32_t AccumulatorUnitsPerStep = 16320;  // 255 * 64: one voice at full gain lands near half scale
constexpr uint32_t BlockSamples = 2 * MixBufferFrames;
static_assert(std::endian::native == std::endian::little, "samples are stored as little-endian words");

// The sample rule without a branch: the sign as a mask, the magnitude (2^31 for the most negative
// value), and the half-up rounding as one addition, since (m + 8160) / 16320 is m / 16320 plus one
// exactly when the remainder is 8160 or more; m + 8160 stays below 2^32.
uint16_t Convert(int32_t accumulated, uint32_t outputVolume) {
  const uint32_t bits = static_cast<uint32_t>(accumulated);
  const uint32_t sign = 0u - (bits >> 31);
  const uint32_t magnitude = (bits ^ sign) - sign;
  uint32_t q = (magnitude + AccumulatorUnitsPerStep / 2) / AccumulatorUnitsPerStep;
  q = q < 32768 ? q : 32767;
  const uint64_t scaled = (uint64_t{q} * outputVolume) >> 15;
  const uint32_t v = static_cast<uint32_t>(scaled < 32767 ? scaled : 32767);
  return static_cast<uint16_t>((v ^ sign) - sign);
}

// Any volume, one sample at a time.
void ConvertBlockScalar(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                        uint32_t& rightSum) {
  uint32_t sums[2] = {0, 0};
  for (uint32_t i = 0; i < BlockSamples; ++i) {
    const uint16_t sample = Convert(mix[i], outputVolume);
    out[2 * i] = static_cast<uint8_t>(sample);
    out[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    const int16_t value = static_cast<int16_t>(sample);
    sums[i % 2] += static_cast<uint32_t>(value < 0 ? -value : value);
  }
  leftSum = sums[0];
  rightSum = sums[1];
}

#if defined(QUANDREL_MIX_X86)
// The vector forms give ConvertSample's samples, dividing in 16-bit words. With the magnitude
// split as m = 16384 h + l (any l >= 0 will do):
// - (m + 8160) >> 6 = 256 h + r, r = (l + 8160) >> 6, and 256 = 255 + 1, so the quotient is
//   h + s / 255 with s = h + r; while s / 255 <= 257 it is ((s + 1) * 257) >> 16, since
//   (255k + j + 1) * 257 = 65536k + 257 (j + 1) - k;
// - h is packed with signed saturation (from 32767 on the quotient is past the clip anyway), so
//   s + 1 stays below 2^16, and the last addition saturates: that is the clip to 32767;
// - (q * volume) >> 15 is the high word of q * 2 volume; above unity, q plus the high word of
//   q * 2 (volume - unity), added with saturation.
// The sums add two rounds' magnitudes as words (at most 65534), then as doublewords: those come
// to the left sum plus 65536 times the right sum.
enum class Volume {
  Unity,       // v = q
  BelowUnity,  // v = (q * volume) >> 15
  AboveUnity,  // the same, clipped to 32767; up to 65535
};

constexpr int LowBits = 14;
constexpr int16_t RoundingPlusOne = AccumulatorUnitsPerStep / 2 + 64;  // r + 1 = (l + 8224) >> 6
constexpr int16_t ReciprocalOf255 = 257;                               // 2^16 / 255, rounded down

// Scale's multiplier, below 2^16 for every volume up to 65535.
template <Volume V>
int16_t VolumeFactor(uint32_t outputVolume) {
  const uint32_t factor = V == Volume::AboveUnity ? 2 * (outputVolume - UnityVolume) : 2 * outputVolume;
  return static_cast<int16_t>(static_cast<uint16_t>(factor));
}

inline __m128i Quotients(__m128i high, __m128i low) {
  const __m128i r1 = _mm_srli_epi16(_mm_add_epi16(low, _mm_set1_epi16(RoundingPlusOne)), 6);
  return _mm_adds_epi16(high, _mm_mulhi_epu16(_mm_add_epi16(high, r1), _mm_set1_epi16(ReciprocalOf255)));
}

template <Volume V>
inline __m128i Scale(__m128i q, __m128i factor) {
  if constexpr (V == Volume::Unity) return q;
  if constexpr (V == Volume::BelowUnity) return _mm_mulhi_epu16(q, factor);
  return _mm_adds_epi16(q, _mm_mulhi_epu16(q, factor));
}

// Eight samples' magnitudes as 16-bit words, and the samples stored.
template <Volume V>
inline __m128i ConvertEight(const int32_t* mix, __m128i factor, uint8_t* out) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + 4));
  const __m128i signA = _mm_srai_epi32(a, 31);
  const __m128i signB = _mm_srai_epi32(b, 31);
  // m - 1 for negative values, with the 1 put back into the low part: l = 16384 is as good.
  const __m128i ma = _mm_xor_si128(a, signA);
  const __m128i mb = _mm_xor_si128(b, signB);
  const __m128i lowMask = _mm_set1_epi32((1 << LowBits) - 1);
  const __m128i signs = _mm_packs_epi32(signA, signB);
  const __m128i high = _mm_packs_epi32(_mm_srli_epi32(ma, LowBits), _mm_srli_epi32(mb, LowBits));
  const __m128i low = _mm_sub_epi16(_mm_packs_epi32(_mm_and_si128(ma, lowMask), _mm_and_si128(mb, lowMask)), signs);
  const __m128i magnitudes = Scale<V>(Quotients(high, low), factor);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sub_epi16(_mm_xor_si128(magnitudes, signs), signs));
  return magnitudes;
}

// The sums from the doublewords of both words' sums and of the right (high) words' sums, stored
// by any form. Added as unsigned, so that the total of both wraps as it may.
template <int Lanes>
void LaneSums(const uint32_t (&all)[Lanes], const uint32_t (&right)[Lanes], uint32_t& leftSum, uint32_t& rightSum) {
  uint32_t total = 0;
  rightSum = 0;
  for (int k = 0; k < Lanes; ++k) {
    total += all[k];
    rightSum += right[k];
  }
  leftSum = total - (rightSum << 16);
}

inline void BlockSums(__m128i words, __m128i rights, uint32_t& leftSum, uint32_t& rightSum) {
  alignas(16) uint32_t all[4], right[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(all), words);
  _mm_store_si128(reinterpret_cast<__m128i*>(right), rights);
  LaneSums(all, right, leftSum, rightSum);
}

template <Volume V>
void ConvertBlockSse2(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum, uint32_t& rightSum) {
  const __m128i factor = _mm_set1_epi16(VolumeFactor<V>(outputVolume));
  __m128i words = _mm_setzero_si128();
  __m128i rights = _mm_setzero_si128();
  for (uint32_t i = 0; i < BlockSamples; i += 16) {
    const __m128i pair = _mm_add_epi16(ConvertEight<V>(mix + i, factor, out + 2 * i),
                                       ConvertEight<V>(mix + i + 8, factor, out + 2 * i + 16));
    words = _mm_add_epi32(words, pair);
    rights = _mm_add_epi32(rights, _mm_srli_epi32(pair, 16));  // right samples: the high words
  }
  BlockSums(words, rights, leftSum, rightSum);
}

// With SSSE3 (every CPU that has SSE4.1): the magnitude by pabsd and the sign put back by
// psignw, as in the AVX2 form.
template <Volume V>
QUANDREL_SSE41 inline __m128i ConvertEightSsse3(const int32_t* mix, __m128i factor, uint8_t* out) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + 4));
  const __m128i ma = _mm_abs_epi32(a);  // 2^31 for the most negative
  const __m128i mb = _mm_abs_epi32(b);
  const __m128i lowMask = _mm_set1_epi32((1 << LowBits) - 1);
  const __m128i high = _mm_packs_epi32(_mm_srli_epi32(ma, LowBits), _mm_srli_epi32(mb, LowBits));
  const __m128i low = _mm_packs_epi32(_mm_and_si128(ma, lowMask), _mm_and_si128(mb, lowMask));
  const __m128i magnitudes = Scale<V>(Quotients(high, low), factor);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sign_epi16(magnitudes, _mm_packs_epi32(a, b)));
  return magnitudes;
}

template <Volume V>
QUANDREL_SSE41 void ConvertBlockSse41(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                                      uint32_t& rightSum) {
  const __m128i factor = _mm_set1_epi16(VolumeFactor<V>(outputVolume));
  __m128i words = _mm_setzero_si128();
  __m128i rights = _mm_setzero_si128();
  for (uint32_t i = 0; i < BlockSamples; i += 16) {
    const __m128i pair = _mm_add_epi16(ConvertEightSsse3<V>(mix + i, factor, out + 2 * i),
                                       ConvertEightSsse3<V>(mix + i + 8, factor, out + 2 * i + 16));
    words = _mm_add_epi32(words, pair);
    rights = _mm_add_epi32(rights, _mm_srli_epi32(pair, 16));
  }
  BlockSums(words, rights, leftSum, rightSum);
}

QUANDREL_AVX2 inline __m256i Quotients(__m256i high, __m256i low) {
  const __m256i r1 = _mm256_srli_epi16(_mm256_add_epi16(low, _mm256_set1_epi16(RoundingPlusOne)), 6);
  return _mm256_adds_epi16(high, _mm256_mulhi_epu16(_mm256_add_epi16(high, r1), _mm256_set1_epi16(ReciprocalOf255)));
}

template <Volume V>
QUANDREL_AVX2 inline __m256i Scale(__m256i q, __m256i factor) {
  if constexpr (V == Volume::Unity) return q;
  if constexpr (V == Volume::BelowUnity) return _mm256_mulhi_epu16(q, factor);
  return _mm256_adds_epi16(q, _mm256_mulhi_epu16(q, factor));
}

// Sixteen samples' magnitudes as 16-bit words, and the samples stored. The packs work within
// 128-bit halves, so the words come out as samples 0-3, 8-11, 4-7, 12-15: the left samples stay
// in the even words, and the store puts them in order.
template <Volume V>
QUANDREL_AVX2 inline __m256i ConvertSixteen(const int32_t* mix, __m256i factor, uint8_t* out) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + 8));
  const __m256i ma = _mm256_abs_epi32(a);  // 2^31 for the most negative
  const __m256i mb = _mm256_abs_epi32(b);
  const __m256i lowMask = _mm256_set1_epi32((1 << LowBits) - 1);
  const __m256i high = _mm256_packs_epi32(_mm256_srli_epi32(ma, LowBits), _mm256_srli_epi32(mb, LowBits));
  const __m256i low = _mm256_packs_epi32(_mm256_and_si256(ma, lowMask), _mm256_and_si256(mb, lowMask));
  const __m256i magnitudes = Scale<V>(Quotients(high, low), factor);
  const __m256i samples = _mm256_sign_epi16(magnitudes, _mm256_packs_epi32(a, b));  // 0 only where q is
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(samples, 0xD8));
  return magnitudes;
}

template <Volume V>
QUANDREL_AVX2 void ConvertBlockAvx2(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                                    uint32_t& rightSum) {
  const __m256i factor = _mm256_set1_epi16(VolumeFactor<V>(outputVolume));
  __m256i words = _mm256_setzero_si256();
  __m256i rights = _mm256_setzero_si256();
  for (uint32_t i = 0; i < BlockSamples; i += 32) {
    const __m256i pair = _mm256_add_epi16(ConvertSixteen<V>(mix + i, factor, out + 2 * i),
                                          ConvertSixteen<V>(mix + i + 16, factor, out + 2 * i + 32));
    words = _mm256_add_epi32(words, pair);
    rights = _mm256_add_epi32(rights, _mm256_srli_epi32(pair, 16));
  }
  alignas(32) uint32_t all[8], right[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(all), words);
  _mm256_store_si256(reinterpret_cast<__m256i*>(right), rights);
  LaneSums(all, right, leftSum, rightSum);
}

#if defined(QUANDREL_MIX_AVX512)
QUANDREL_AVX512 inline __m512i Quotients(__m512i high, __m512i low) {
  const __m512i r1 = _mm512_srli_epi16(_mm512_add_epi16(low, _mm512_set1_epi16(RoundingPlusOne)), 6);
  return _mm512_adds_epi16(high, _mm512_mulhi_epu16(_mm512_add_epi16(high, r1), _mm512_set1_epi16(ReciprocalOf255)));
}

template <Volume V>
QUANDREL_AVX512 inline __m512i Scale(__m512i q, __m512i factor) {
  if constexpr (V == Volume::Unity) return q;
  if constexpr (V == Volume::BelowUnity) return _mm512_mulhi_epu16(q, factor);
  return _mm512_adds_epi16(q, _mm512_mulhi_epu16(q, factor));
}

// Thirty-two samples, as ConvertSixteen: the packs leave samples 0-3, 16-19, 4-7, 20-23 and so
// on, and the store puts them in order. There is no psignw at this width: the samples of negative
// values are negated under a mask (the packs keep the values' signs).
template <Volume V>
QUANDREL_AVX512 inline __m512i ConvertThirtyTwo(const int32_t* mix, __m512i factor, uint8_t* out) {
  const __m512i a = _mm512_loadu_si512(mix);
  const __m512i b = _mm512_loadu_si512(mix + 16);
  const __m512i ma = _mm512_abs_epi32(a);  // 2^31 for the most negative
  const __m512i mb = _mm512_abs_epi32(b);
  const __m512i lowMask = _mm512_set1_epi32((1 << LowBits) - 1);
  const __m512i high = _mm512_packs_epi32(_mm512_srli_epi32(ma, LowBits), _mm512_srli_epi32(mb, LowBits));
  const __m512i low = _mm512_packs_epi32(_mm512_and_si512(ma, lowMask), _mm512_and_si512(mb, lowMask));
  const __m512i magnitudes = Scale<V>(Quotients(high, low), factor);
  const __mmask32 negative = _mm512_movepi16_mask(_mm512_packs_epi32(a, b));
  const __m512i samples = _mm512_mask_sub_epi16(magnitudes, negative, _mm512_setzero_si512(), magnitudes);
  _mm512_storeu_si512(out, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), samples));
  return magnitudes;
}

template <Volume V>
QUANDREL_AVX512 void ConvertBlockAvx512(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                                        uint32_t& rightSum) {
  const __m512i factor = _mm512_set1_epi16(VolumeFactor<V>(outputVolume));
  __m512i words = _mm512_setzero_si512();
  __m512i rights = _mm512_setzero_si512();
  for (uint32_t i = 0; i < BlockSamples; i += 64) {
    const __m512i pair = _mm512_add_epi16(ConvertThirtyTwo<V>(mix + i, factor, out + 2 * i),
                                          ConvertThirtyTwo<V>(mix + i + 32, factor, out + 2 * i + 64));
    words = _mm512_add_epi32(words, pair);
    rights = _mm512_add_epi32(rights, _mm512_srli_epi32(pair, 16));
  }
  // Not GCC's _mm512_reduce_add_epi32, which adds the doublewords as int and may overflow.
  alignas(64) uint32_t all[16], right[16];
  _mm512_store_si512(all, words);
  _mm512_store_si512(right, rights);
  LaneSums(all, right, leftSum, rightSum);
}
#endif

template <Volume V>
void ConvertBlockVector(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                        uint32_t& rightSum) {
#if defined(QUANDREL_MIX_AVX512)
  if (useAvx512) {
    ConvertBlockAvx512<V>(mix, outputVolume, out, leftSum, rightSum);
    return;
  }
#endif
  if (useAvx2) {
    ConvertBlockAvx2<V>(mix, outputVolume, out, leftSum, rightSum);
  } else if (useSse41) {
    ConvertBlockSse41<V>(mix, outputVolume, out, leftSum, rightSum);
  } else {
    ConvertBlockSse2<V>(mix, outputVolume, out, leftSum, rightSum);
  }
}
#endif

}  // namespace

void ConvertMixBlock(const int32_t (&mix)[2 * MixBufferFrames], uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                     uint32_t& rightSum) {
#if defined(QUANDREL_MIX_X86)
  if (outputVolume == UnityVolume) {
    ConvertBlockVector<Volume::Unity>(mix, outputVolume, out, leftSum, rightSum);
  } else if (outputVolume < UnityVolume) {
    ConvertBlockVector<Volume::BelowUnity>(mix, outputVolume, out, leftSum, rightSum);
  } else if (outputVolume <= UINT16_MAX) {
    ConvertBlockVector<Volume::AboveUnity>(mix, outputVolume, out, leftSum, rightSum);
  } else {
    ConvertBlockScalar(mix, outputVolume, out, leftSum, rightSum);  // beyond the player's volumes
  }
#else
  ConvertBlockScalar(mix, outputVolume, out, leftSum, rightSum);
#endif
}

int16_t ConvertSample(int32_t accumulated, uint32_t outputVolume) {
  return static_cast<int16_t>(Convert(accumulated, outputVolume));
}

}  // namespace quandrel
