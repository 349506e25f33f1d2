/*
 * These row-start handlers do not move the song; they leave a pending row and order, a speed or
 * tempo, or a delay in the shared playback state. A later pending row replaces an earlier one.
 */
#include "player/replay/sequencing_effects.h"

#include "player/replay/playback_state.h"

namespace quandrel {

void PositionJump(ChannelContext& context, uint8_t parameter) {
  PlaybackState& playback = context.playback;
  playback.pendingRow = 0;
  playback.pendingOrder = parameter < context.song.songLength ? parameter : 0;
  context.row.jumpSet = true;
}

void PatternBreak(ChannelContext& context, uint8_t parameter) {
  PlaybackState& playback = context.playback;
  // Both nibbles may be up to 15: rows up to 165, whatever the pattern holds.
  playback.pendingRow = 10 * HighNibble(parameter) + LowNibble(parameter);
  // Once a jump has set the order, a break changes only the row; a jump after a break resets that
  // row to 0.
  if (!context.row.jumpSet) {
    const int32_t next = playback.orderPos + 1;
    playback.pendingOrder = next < context.song.songLength ? next : 0;
  }
}

void SetSpeedOrTempo(ChannelContext& context, uint8_t parameter) {
  if (parameter < 0x20) {
    context.playback.speed = parameter;
  } else {
    SetTempo(context.playback, parameter);
  }
}

void PatternLoop(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (y == 0) {
    channel.loopRow = context.playback.row;
    return;
  }
  bool loop;
  // With y = 2 the count goes 0 to 2, 2 to 1, then 1 to 0: two jumps back, then on.
  if (channel.loopCount == 0) {
    channel.loopCount = y;
    loop = true;
  } else {
    channel.loopCount = static_cast<uint8_t>(channel.loopCount - 1);
    loop = channel.loopCount != 0;
  }
  if (loop) context.playback.pendingRow = channel.loopRow;
}

void PatternDelay(ChannelContext& context, uint8_t y) {
  // Speed 6 and y = 2 give 12 ticks; a later speed change leaves them as they are.
  context.playback.patternDelayTicks = y * context.playback.speed;
}

}  // namespace quandrel
