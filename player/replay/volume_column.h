// The cell's volume-column byte: volume, fine and per-tick volume slides, vibrato speed and
// depth, panning and its slides, tone portamento. No parameter memory and no clamping.
#pragma once

#include <cstdint>

#include "player/replay/channel_state.h"

namespace quandrel {

// At the row start (and again at a delayed note start). Adds no VolumeChanged: the row step has
// already set it.
void VolumeColumnRowStart(ChannelState& channel, uint8_t volumeByte);

// On every later tick of the row.
void VolumeColumnTick(ChannelState& channel, uint8_t volumeByte);

}  // namespace quandrel
