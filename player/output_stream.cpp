#include "player/output_stream.h"

#include <bit>
#include <cstring>
#include <type_traits>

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

}  // namespace

int16_t ConvertSample(int32_t accumulated, uint32_t outputVolume) {
  return static_cast<int16_t>(Convert<uint64_t>(accumulated, outputVolume));
}

BlockResult RenderBlock(Song& song, OutputStream& stream, int32_t (&mix)[2 * BlockFrames], const TickObserver* observer) {
  std::memset(mix, 0, sizeof mix);
  const uint32_t block = stream.nextBlock;
  if (!stream.paused.load(std::memory_order_relaxed)) {
    uint32_t framesDone = 0;
    while (framesDone < BlockFrames) {
      if (song.tickSamplesLeft == 0) {
        const int32_t tick = song.tick;
        if (NextTick(song, stream.stopAtEnd) == TickResult::SongEnded) return BlockResult::SongEnded;
        song.tickSamplesLeft = song.samplesPerTick;
        if (observer) observer->afterTick(song, framesDone, tick, observer->context);
      }
      const uint32_t framesLeft = BlockFrames - framesDone;
      const uint32_t n = static_cast<uint32_t>(song.tickSamplesLeft) < framesLeft
                             ? static_cast<uint32_t>(song.tickSamplesLeft)
                             : framesLeft;
      MixVoices(song.voices, 2 * song.channelCount, mix + 2 * framesDone, n);
      stream.elapsedMs.store(stream.elapsedMs.load(std::memory_order_relaxed) + (n * 20) / 960,
                             std::memory_order_relaxed);
      song.tickSamplesLeft -= static_cast<int32_t>(n);
      framesDone += n;
    }
    stream.blockStatus[block].position.store((static_cast<uint32_t>(song.orderPos) & 0xFFFF) << 16 |
                                                 (static_cast<uint32_t>(song.row) & 0xFFFF),
                                             std::memory_order_relaxed);
  }

  const uint32_t volume = stream.outputVolume.load(std::memory_order_relaxed);
  uint8_t* out = stream.outputBuffer + block * BlockBytes;
  uint32_t leftSum = 0, rightSum = 0;
  if (volume == UnityVolume) {
    ConvertBlock<void>(mix, volume, out, leftSum, rightSum);
  } else if (volume <= 65536) {
    ConvertBlock<uint32_t>(mix, volume, out, leftSum, rightSum);
  } else {
    ConvertBlock<uint64_t>(mix, volume, out, leftSum, rightSum);
  }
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
