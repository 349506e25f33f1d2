#include "player/output_stream.h"

#include <cstring>

#include "player/replay/sequencer.h"
#include "player/sample_conversion.h"
#include "player/synth/mixer.h"

namespace quandrel {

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
