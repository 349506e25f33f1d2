/*
 * Prints the replay state channel by channel after a tick, as one line of text each. The caller
 * must set blockStartFrame before each block, because the frame passed in counts from the block's
 * start.
 */
#include "tools/render/tick_trace.h"

#include <cinttypes>

namespace quandrel::tools {

void TraceTick(const SongModel& song, const PlaybackState& playback, uint32_t frameInBlock, int32_t tick,
               void* context) {
  auto& trace = *static_cast<TickTrace*>(context);
  const uint64_t frame = trace.blockStartFrame + frameInBlock;
  for (uint32_t c = 0; c < song.channelCount; ++c) {
    const ChannelState& ch = playback.channels[c];
    // The channel's voice is dereferenced unchecked, so it must not be null.
    const Voice& voice = *ch.voice;
    // A period of 428 with a delta of -3 prints as "428-3". The voice number is its index in
    // playback.voices.
    std::fprintf(trace.out,
                 "frame %" PRIu64
                 " order %d row %d tick %d ch %u: period %d%+d volume %d%+d panning %d "
                 "env %d/%d fadeout %d flags %x voice %td pos %d.%08x step %" PRIx64 "\n",
                 frame, playback.orderPos, playback.row, tick, c, ch.period, ch.periodDelta, ch.volume, ch.volumeDelta,
                 ch.panning, ch.envVolume, ch.envPanning, ch.fadeoutVolume, ch.changeFlags, ch.voice - playback.voices,
                 voice.position, voice.fraction, voice.step);
  }
}

}  // namespace quandrel::tools
