// The panning effects: set panning, coarse set panning and the panning slide, the only effect
// that keeps panning within 0..255.
#include <algorithm>
#include <cstdint>

#include "player/replay/effect_handlers.h"

namespace quandrel {

namespace {

// Both limits are values panning may take: a slide from 254 by 3 stops at 255 instead of reaching
// 257.
constexpr int32_t RightmostPanning = 255;
constexpr int32_t LeftmostPanning = 0;

}  // namespace

void SetPanning(ChannelContext& context, uint8_t parameter) {
  context.channel.panning = parameter;
  context.channel.changeFlags |= PanningChanged;
}

void SetPanningSlideSpeed(ChannelContext& context, uint8_t parameter) {
  // P00 leaves the stored speed alone, so the slide goes on at the last rate.
  if (parameter == 0) return;
  context.channel.panningSlideSpeed = parameter;
  context.channel.changeFlags |= PanningChanged;
}

void PanningSlideTick(ChannelContext& context, uint8_t) {
  ChannelState& channel = context.channel;
  const uint8_t speed = channel.panningSlideSpeed;
  // The high nibble wins: a stored 0x35 moves right by 3 per tick and its 5 is ignored.
  if (HighNibble(speed) != 0) {
    channel.panning = std::min(channel.panning + HighNibble(speed), RightmostPanning);
  } else {
    channel.panning = std::max(channel.panning - LowNibble(speed), LeftmostPanning);
  }
  channel.changeFlags |= PanningChanged;
}

void SetCoarsePanning(ChannelContext& context, uint8_t y) {
  // E8F gives 240, so the coarse form never reaches 255.
  context.channel.panning = 16 * (y & 0x0F);
  context.channel.changeFlags |= PanningChanged;
}

}  // namespace quandrel
