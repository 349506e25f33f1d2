#include "player/sample_conversion.h"

#include <bit>

#include "player/output_stream.h"
#include "player/synth/mixer_cpu.h"

#if defined(QUANDREL_MIX_X86)
#include <immintrin.h>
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
// The vector forms, eight or sixteen samples at a time, give ConvertSample's samples:
// - the quotient of m + 8160 < 2^32 by 16320 is ((m + 8160) >> 6) / 255, the high half of the
//   64-bit product with 0x80808081 shifted by 7 more (pmuludq, even and odd words apart);
// - packing to 16 bits with signed saturation is the clip to 32767;
// - for volumes up to 65535, q * volume < 2^31, so (q * volume) >> 15 fits 16 bits and is taken
//   from the halves of the 16 x 16-bit product, (high << 1) | (low >> 15); above unity it is
//   clipped to 32767 by an unsigned saturating subtraction.
enum class Volume {
  Unity,       // v = q
  BelowUnity,  // v = (q * volume) >> 15
  AboveUnity,  // the same, clipped to 32767; up to 65535
};

constexpr uint32_t Magic = 0x80808081u;  // 2^39 / 255, rounded up

inline __m128i Quotients(__m128i accumulated, __m128i sign) {
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(accumulated, sign), sign);
  const __m128i t = _mm_srli_epi32(_mm_add_epi32(magnitude, _mm_set1_epi32(AccumulatorUnitsPerStep / 2)), 6);
  const __m128i magic = _mm_set1_epi32(static_cast<int32_t>(Magic));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(t, magic), 39);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(t, 32), magic), 7);
  return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

template <Volume V>
inline __m128i Scale(__m128i q, __m128i volume) {
  if constexpr (V == Volume::Unity) return q;
  const __m128i v =
      _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(q, volume), 1), _mm_srli_epi16(_mm_mullo_epi16(q, volume), 15));
  if constexpr (V == Volume::AboveUnity) return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(32767)));
  return v;
}

template <Volume V>
void ConvertBlockSse2(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum, uint32_t& rightSum) {
  const __m128i volume = _mm_set1_epi16(static_cast<int16_t>(outputVolume));
  __m128i lefts = _mm_setzero_si128();
  __m128i rights = _mm_setzero_si128();
  for (uint32_t i = 0; i < BlockSamples; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i + 4));
    const __m128i signA = _mm_srai_epi32(a, 31);
    const __m128i signB = _mm_srai_epi32(b, 31);
    const __m128i magnitudes = Scale<V>(_mm_packs_epi32(Quotients(a, signA), Quotients(b, signB)), volume);
    const __m128i signs = _mm_packs_epi32(signA, signB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_sub_epi16(_mm_xor_si128(magnitudes, signs), signs));
    lefts = _mm_add_epi32(lefts, _mm_and_si128(magnitudes, _mm_set1_epi32(0xFFFF)));  // left samples: the low words
    rights = _mm_add_epi32(rights, _mm_srli_epi32(magnitudes, 16));
  }
  alignas(16) uint32_t left[4], right[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(left), lefts);
  _mm_store_si128(reinterpret_cast<__m128i*>(right), rights);
  leftSum = left[0] + left[1] + left[2] + left[3];
  rightSum = right[0] + right[1] + right[2] + right[3];
}

QUANDREL_AVX2 inline __m256i Quotients(__m256i accumulated, __m256i sign) {
  const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(accumulated, sign), sign);
  const __m256i t = _mm256_srli_epi32(_mm256_add_epi32(magnitude, _mm256_set1_epi32(AccumulatorUnitsPerStep / 2)), 6);
  const __m256i magic = _mm256_set1_epi32(static_cast<int32_t>(Magic));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(t, magic), 39);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), magic), 7);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

template <Volume V>
QUANDREL_AVX2 inline __m256i Scale(__m256i q, __m256i volume) {
  if constexpr (V == Volume::Unity) return q;
  const __m256i v = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(q, volume), 1),
                                    _mm256_srli_epi16(_mm256_mullo_epi16(q, volume), 15));
  if constexpr (V == Volume::AboveUnity) return _mm256_min_epu16(v, _mm256_set1_epi16(32767));
  return v;
}

// The packs work within 128-bit halves, so the samples come out as 0-3, 8-11, 4-7, 12-15; the
// sums do not mind (left samples stay in the even words), the stored samples are put in order.
template <Volume V>
QUANDREL_AVX2 void ConvertBlockAvx2(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                                    uint32_t& rightSum) {
  const __m256i volume = _mm256_set1_epi16(static_cast<int16_t>(outputVolume));
  __m256i lefts = _mm256_setzero_si256();
  __m256i rights = _mm256_setzero_si256();
  for (uint32_t i = 0; i < BlockSamples; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i + 8));
    const __m256i signA = _mm256_srai_epi32(a, 31);
    const __m256i signB = _mm256_srai_epi32(b, 31);
    const __m256i magnitudes = Scale<V>(_mm256_packs_epi32(Quotients(a, signA), Quotients(b, signB)), volume);
    const __m256i signs = _mm256_packs_epi32(signA, signB);
    const __m256i samples = _mm256_sub_epi16(_mm256_xor_si256(magnitudes, signs), signs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute4x64_epi64(samples, 0xD8));
    lefts = _mm256_add_epi32(lefts, _mm256_and_si256(magnitudes, _mm256_set1_epi32(0xFFFF)));
    rights = _mm256_add_epi32(rights, _mm256_srli_epi32(magnitudes, 16));
  }
  alignas(32) uint32_t left[8], right[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(left), lefts);
  _mm256_store_si256(reinterpret_cast<__m256i*>(right), rights);
  leftSum = rightSum = 0;
  for (int k = 0; k < 8; ++k) {
    leftSum += left[k];
    rightSum += right[k];
  }
}

template <Volume V>
void ConvertBlockVector(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                        uint32_t& rightSum) {
  if (useAvx2) {
    ConvertBlockAvx2<V>(mix, outputVolume, out, leftSum, rightSum);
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
