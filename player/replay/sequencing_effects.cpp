#include "player/replay/sequencing_effects.h"

#include "player/loader/load_module.h"

namespace quandrel {

void PositionJump(ChannelContext& context, uint8_t parameter) {
  Song& song = context.song;
  song.pendingRow = 0;
  song.pendingOrder = parameter < song.songLength ? parameter : 0;
  context.row.jumpSet = true;
}

void PatternBreak(ChannelContext& context, uint8_t parameter) {
  Song& song = context.song;
  // Both nibbles may be up to 15: rows up to 165, whatever the pattern holds.
  song.pendingRow = 10 * HighNibble(parameter) + LowNibble(parameter);
  if (!context.row.jumpSet) {
    const int32_t next = song.orderPos + 1;
    song.pendingOrder = next < song.songLength ? next : 0;
  }
}

void SetSpeedOrTempo(ChannelContext& context, uint8_t parameter) {
  if (parameter < 0x20) {
    context.song.speed = parameter;
  } else {
    SetTempo(context.song, parameter);
  }
}

void PatternLoop(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (y == 0) {
    channel.loopRow = context.song.row;
    return;
  }
  bool loop;
  if (channel.loopCount == 0) {
    channel.loopCount = y;
    loop = true;
  } else {
    channel.loopCount = static_cast<uint8_t>(channel.loopCount - 1);
    loop = channel.loopCount != 0;
  }
  if (loop) context.song.pendingRow = channel.loopRow;
}

void PatternDelay(ChannelContext& context, uint8_t y) { context.song.patternDelayTicks = y * context.song.speed; }

}  // namespace quandrel
