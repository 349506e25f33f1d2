#include "player/output_stream.h"

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/replay/sequencer.h"
#include "player/synth/mixer.h"

namespace quandrel {

namespace {

constexpr uint32_t AccumulatorUnitsPerStep = 16320;  // 255 * 64: one voice at full gain lands near half scale

// One sample without a branch, so that the block loop vectorises: the sign as a mask, the
// magnitude (2^31 for the most negative value), and the half-up rounding as one addition, since
// (m + 8160) / 16320 is m / 16320 plus one exactly when the remainder is 8160 or more; m + 8160
// stays below 2^32. `Product` holds q x outputVolume: 32 bits suffice for volumes up to 65536;
// none (void) at UnityVolume, where the scaling gives q back.
template <typename Product>
uint16_t Convert(int32_t accumulated, uint32_t outputVolume) {
  const uint32_t bits = static_cast<uint32_t>(accumulated);
  const uint32_t sign = 0u - (bits >> 31);
  const uint32_t magnitude = (bits ^ sign) - sign;
  uint32_t q = (magnitude + AccumulatorUnitsPerStep / 2) / AccumulatorUnitsPerStep;
  q = q < 32768 ? q : 32767;
  uint32_t v = q;
  if constexpr (!std::is_void_v<Product>) {
    const Product scaled = (Product{q} * outputVolume) >> 15;
    v = static_cast<uint32_t>(scaled < 32767 ? scaled : 32767);
  } else {
    (void)outputVolume;
  }
  return static_cast<uint16_t>((v ^ sign) - sign);
}

// Converts a block into little-endian samples and returns the left and right magnitude sums.
template <typename Product>
void ConvertBlock(const int32_t* mix, uint32_t outputVolume, uint8_t* out, uint32_t& leftSum, uint32_t& rightSum) {
  uint16_t samples[2 * BlockFrames];
  for (uint32_t i = 0; i < 2 * BlockFrames; ++i) samples[i] = Convert<Product>(mix[i], outputVolume);
  uint32_t left = 0, right = 0;
  for (uint32_t frame = 0; frame < BlockFrames; ++frame) {
    const int16_t l = static_cast<int16_t>(samples[2 * frame]);
    const int16_t r = static_cast<int16_t>(samples[2 * frame + 1]);
    left += static_cast<uint32_t>(l < 0 ? -l : l);
    right += static_cast<uint32_t>(r < 0 ? -r : r);
  }
  leftSum = left;
  rightSum = right;
  static_assert(std::endian::native == std::endian::little, "samples are stored as little-endian words");
  std::memcpy(out, samples, sizeof samples);
}

#if defined(__SSE2__)
// ConvertBlock at UnityVolume, eight samples at a time with SSE2 (both builds have it), the same
// samples and sums. The quotient of m + 8160 < 2^32 by 16320 is (m + 8160) >> 6 divided by 255,
// taken as the high half of the 64-bit product with 0x80808081 shifted by 7 more; the signed
// 16-bit saturation of the packing is the 32767 clip, and the clipped magnitudes give the sums.
void ConvertUnityBlock(const int32_t* mix, uint8_t* out, uint32_t& leftSum, uint32_t& rightSum) {
  const __m128i half = _mm_set1_epi32(AccumulatorUnitsPerStep / 2);
  const __m128i magic = _mm_set1_epi32(static_cast<int32_t>(0x80808081u));
  const __m128i highHalves = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  const auto quotient = [&](__m128i accumulated, __m128i sign) {
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(accumulated, sign), sign);
    const __m128i t = _mm_srli_epi32(_mm_add_epi32(magnitude, half), 6);
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(t, magic), 39);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(t, 32), magic), 7);
    return _mm_or_si128(even, _mm_and_si128(odd, highHalves));
  };
  __m128i lefts = _mm_setzero_si128();
  __m128i rights = _mm_setzero_si128();
  for (uint32_t i = 0; i < 2 * BlockFrames; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i + 4));
    const __m128i signA = _mm_srai_epi32(a, 31);
    const __m128i signB = _mm_srai_epi32(b, 31);
    const __m128i magnitudes = _mm_packs_epi32(quotient(a, signA), quotient(b, signB));
    const __m128i signs = _mm_packs_epi32(signA, signB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_sub_epi16(_mm_xor_si128(magnitudes, signs), signs));
    lefts = _mm_add_epi32(lefts, _mm_and_si128(magnitudes, lowWords));  // left samples are the low words
    rights = _mm_add_epi32(rights, _mm_srli_epi32(magnitudes, 16));
  }
  alignas(16) uint32_t left[4], right[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(left), lefts);
  _mm_store_si128(reinterpret_cast<__m128i*>(right), rights);
  leftSum = left[0] + left[1] + left[2] + left[3];
  rightSum = right[0] + right[1] + right[2] + right[3];
}
#endif

}  // namespace

void ConvertMixBlock(const int32_t (&mix)[2 * BlockFrames], uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                     uint32_t& rightSum) {
  if (outputVolume == UnityVolume) {
#if defined(__SSE2__)
    ConvertUnityBlock(mix, out, leftSum, rightSum);
#else
    ConvertBlock<void>(mix, outputVolume, out, leftSum, rightSum);
#endif
  } else if (outputVolume <= 65536) {
    ConvertBlock<uint32_t>(mix, outputVolume, out, leftSum, rightSum);
  } else {
    ConvertBlock<uint64_t>(mix, outputVolume, out, leftSum, rightSum);
  }
}

int16_t ConvertSample(int32_t accumulated, uint32_t outputVolume) {
  return static_cast<int16_t>(Convert<uint64_t>(accumulated, outputVolume));
}

BlockResult RenderBlock(const SongModel& song, PlaybackState& playback, OutputStream& stream,
                        int32_t (&mix)[2 * BlockFrames], const TickObserver* observer) {
  std::memset(mix, 0, sizeof mix);
  const uint32_t block = stream.nextBlock;
  if (!stream.control.paused.load(std::memory_order_relaxed)) {
    uint32_t framesDone = 0;
    while (framesDone < BlockFrames) {
      if (playback.tickSamplesLeft == 0) {
        const int32_t tick = playback.tick;
        if (NextTick(song, playback, &stream.control) == TickResult::SongEnded) {
          stream.framesBeforeEnd = framesDone;
          return BlockResult::SongEnded;
        }
        playback.tickSamplesLeft = playback.samplesPerTick;
        if (observer) observer->afterTick(song, playback, framesDone, tick, observer->context);
      }
      const uint32_t framesLeft = BlockFrames - framesDone;
      const uint32_t n = static_cast<uint32_t>(playback.tickSamplesLeft) < framesLeft
                             ? static_cast<uint32_t>(playback.tickSamplesLeft)
                             : framesLeft;
      MixVoices(playback.voices, 2 * song.channelCount, mix + 2 * framesDone, n);
      stream.elapsedMs.store(stream.elapsedMs.load(std::memory_order_relaxed) + (n * 20) / 960,
                             std::memory_order_relaxed);
      playback.tickSamplesLeft -= static_cast<int32_t>(n);
      framesDone += n;
    }
    stream.blockStatus[block].position.store(
        (static_cast<uint32_t>(playback.orderPos) & 0xFFFF) << 16 | (static_cast<uint32_t>(playback.row) & 0xFFFF),
        std::memory_order_relaxed);
  }

  uint32_t leftSum = 0, rightSum = 0;
  ConvertMixBlock(mix, stream.control.outputVolume.load(std::memory_order_relaxed),
                  stream.outputBuffer + block * BlockBytes, leftSum, rightSum);
  stream.nextBlock = (block + 1) % BlockCount;
  // A block's levels go into the entry after its own.
  stream.blockStatus[stream.nextBlock].levels.store((leftSum / BlockFrames) << 16 | (rightSum / BlockFrames),
                                                    std::memory_order_relaxed);
  return BlockResult::Rendered;
}

void ClearStatus(OutputStream& stream) {
  stream.playingBlock.store(0);
  stream.elapsedMs.store(0);
  for (BlockStatus& status : stream.blockStatus) {
    status.levels.store(0);
    status.position.store(0);
  }
}

}  // namespace quandrel
