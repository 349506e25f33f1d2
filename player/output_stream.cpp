/*
 * Renders the song block by block into a ring of 16 output blocks. RenderBlock alternates between
 * NextTick, called when the current tick's samples are used up, and mixing voices into a 32-bit
 * accumulator, which it then converts into the output buffer. A tick may straddle two blocks,
 * because its remainder waits in tickSamplesLeft. Position, tempo, levels and time are published
 * through atomics for readers on other threads.
 */
#include "player/output_stream.h"

#include <cstring>

#include "player/replay/sequencer.h"
#include "player/sample_conversion.h"
#include "player/synth/mixer.h"

namespace quandrel {

namespace {

// The voices of the channels heard into `out`; the muted ones play on into a buffer nobody hears,
// so they stand where they would have (the sums wrap, so the order they are added in is
// immaterial).
void MixHeardChannels(const SongModel& song, PlaybackState& playback, uint64_t muted, int32_t* out, uint32_t frames) {
  int32_t unheard[2 * BlockFrames];
  // Each pass takes the longest run of channels with the same mute state: 4 channels with mask
  // 0b0110 give the runs 0, 1..2 and 3.
  for (uint32_t first = 0; first < song.channelCount;) {
    const bool mute = (muted >> first & 1) != 0;
    uint32_t end = first + 1;
    while (end < song.channelCount && ((muted >> end & 1) != 0) == mute) ++end;
    if (mute) std::memset(unheard, 0, sizeof(int32_t) * 2 * frames);
    // Channel c owns voices 2c and 2c + 1, hence the doubled start and count.
    MixVoices(playback.voices + 2 * first, 2 * (end - first), mute ? unheard : out, frames, playback.rate);
    first = end;
  }
}

}  // namespace

BlockResult RenderBlock(const SongModel& song, PlaybackState& playback, OutputStream& stream,
                        int32_t (&mix)[2 * BlockFrames], const TickObserver* observer) {
  std::memset(mix, 0, sizeof mix);
  const uint32_t block = stream.nextBlock;
  const bool paused = stream.control.paused.load(std::memory_order_relaxed) != 0;
  if (!paused) {
    const uint32_t frameRate = playback.rate.framesPerSecond;
    uint32_t framesDone = 0;
    while (framesDone < BlockFrames) {
      if (playback.tickSamplesLeft == 0) {
        // Copied before NextTick can move playback.tick on, so that the observer is told the tick
        // that ran.
        const int32_t tick = playback.tick;
        if (NextTick(song, playback, &stream.control) == TickResult::SongEnded) {
          stream.framesBeforeEnd = framesDone;
          return BlockResult::SongEnded;
        }
        playback.tickSamplesLeft = playback.samplesPerTick;
        if (observer) observer->afterTick(song, playback, framesDone, tick, observer->context);
      }
      const uint32_t framesLeft = BlockFrames - framesDone;
      // A run stops at the tick's end or the block's end, whichever comes first. With 960 samples
      // a tick, a block starting on a tick mixes 960 and then 64 frames, and the next block begins
      // with the remaining 896.
      const uint32_t n = static_cast<uint32_t>(playback.tickSamplesLeft) < framesLeft
                             ? static_cast<uint32_t>(playback.tickSamplesLeft)
                             : framesLeft;
      if (stream.mutedChannels == 0) {
        MixVoices(playback.voices, 2 * song.channelCount, mix + 2 * framesDone, n, playback.rate);
      } else {
        MixHeardChannels(song, playback, stream.mutedChannels, mix + 2 * framesDone, n);
      }
      // (n x 20) / 960 at 48000 frames a second.
      stream.elapsedMs.store(stream.elapsedMs.load(std::memory_order_relaxed) + n * 1000 / frameRate,
                             std::memory_order_relaxed);
      // That split tick adds 1 + 18 ms to elapsedMs at 48000 frames a second, though its 960
      // frames last 20 ms; the frame count loses nothing.
      stream.framesPlayed += n;
      playback.tickSamplesLeft -= static_cast<int32_t>(n);
      framesDone += n;
    }
    stream.blockStatus[block].position.store(
        (static_cast<uint32_t>(playback.orderPos) & 0xFFFF) << 16 | (static_cast<uint32_t>(playback.row) & 0xFFFF),
        std::memory_order_relaxed);
    // elapsedMs drops each run's fraction of a millisecond; this clock drops none.
    stream.blockStatus[block].timeMs.store(static_cast<uint32_t>(stream.framesPlayed * 1000 / frameRate),
                                           std::memory_order_relaxed);
  }
  stream.blockStatus[block].tempo.store(
      (static_cast<uint32_t>(playback.speed) & 0xFFFF) << 16 | (PlayedBpm(playback) & 0xFFFF),
      std::memory_order_relaxed);
  stream.blockStatus[block].sounding.store(paused ? 0 : SoundingChannels(song, playback), std::memory_order_relaxed);

  uint32_t leftSum = 0, rightSum = 0;
  // A paused block arrives here with the accumulator still zero from the memset, and the ring
  // moves on all the same.
  ConvertMixBlock(mix, stream.control.outputVolume.load(std::memory_order_relaxed),
                  stream.outputBuffer + block * BlockBytes, leftSum, rightSum);
  // Block 15 wraps to 0, so its levels land in entry 0 while its position and tempo stay in entry
  // 15.
  stream.nextBlock = (block + 1) % BlockCount;
  // A block's levels go into the entry after its own.
  stream.blockStatus[stream.nextBlock].levels.store((leftSum / BlockFrames) << 16 | (rightSum / BlockFrames),
                                                    std::memory_order_relaxed);
  return BlockResult::Rendered;
}

// A channel with both voices audible counts once.
uint32_t SoundingChannels(const SongModel& song, const PlaybackState& playback) {
  uint32_t sounding = 0;
  for (uint32_t c = 0; c < song.channelCount && c < MaxChannels; ++c) {
    if (Audible(playback.voices[2 * c]) || Audible(playback.voices[2 * c + 1])) ++sounding;
  }
  return sounding;
}

// Both clocks restart together; nextBlock, mutedChannels and the control requests keep their
// values.
void ClearStatus(OutputStream& stream) {
  stream.playingBlock.store(0);
  stream.elapsedMs.store(0);
  stream.framesPlayed = 0;
  for (BlockStatus& status : stream.blockStatus) {
    status.levels.store(0);
    status.position.store(0);
    status.tempo.store(0);
    status.sounding.store(0);
    status.timeMs.store(0);
  }
}

}  // namespace quandrel
