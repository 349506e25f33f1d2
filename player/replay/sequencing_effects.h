// The effects that steer the sequencer: position jump, pattern break, pattern loop, pattern
// delay, speed and tempo. Row-start handlers; the extended ones take the low nibble y.
#pragma once

#include <cstdint>

#include "player/replay/channel_context.h"

namespace quandrel {

void PositionJump(ChannelContext& context, uint8_t parameter);     // Bxx
void PatternBreak(ChannelContext& context, uint8_t parameter);     // Dxy
void SetSpeedOrTempo(ChannelContext& context, uint8_t parameter);  // Fxx
void PatternLoop(ChannelContext& context, uint8_t y);              // E6y
void PatternDelay(ChannelContext& context, uint8_t y);             // EEy

}  // namespace quandrel
