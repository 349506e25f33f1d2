#include "player/output_stream.h"

#include <cstring>

#include "player/replay/sequencer.h"
#include "player/synth/mixer.h"

namespace quandrel {

namespace {

constexpr uint32_t AccumulatorUnitsPerStep = 16320;  // 255 * 64: one voice at full gain lands near half scale

void StoreSample(uint8_t* out, int16_t sample) {
  const uint16_t bits = static_cast<uint16_t>(sample);
  out[0] = static_cast<uint8_t>(bits & 0xFF);
  out[1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

int16_t ConvertSample(int32_t accumulated, uint32_t outputVolume) {
  const uint32_t magnitude = accumulated < 0 ? 0u - static_cast<uint32_t>(accumulated) : static_cast<uint32_t>(accumulated);
  uint32_t q = magnitude / AccumulatorUnitsPerStep;
  if (magnitude % AccumulatorUnitsPerStep >= AccumulatorUnitsPerStep / 2) q += 1;
  if (q >= 32768) q = 32767;
  const uint32_t v = static_cast<uint32_t>((uint64_t{q} * outputVolume) / 32768);
  const int32_t sample = static_cast<int32_t>(v > 32767 ? 32767 : v);
  return static_cast<int16_t>(accumulated < 0 ? -sample : sample);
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
  for (uint32_t frame = 0; frame < BlockFrames; ++frame) {
    const int16_t left = ConvertSample(mix[2 * frame], volume);
    const int16_t right = ConvertSample(mix[2 * frame + 1], volume);
    StoreSample(out + 4 * frame, left);
    StoreSample(out + 4 * frame + 2, right);
    leftSum += static_cast<uint32_t>(left < 0 ? -left : left);
    rightSum += static_cast<uint32_t>(right < 0 ? -right : right);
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
