// The cell's volume-column byte: volume, fine and per-tick volume slides, vibrato speed and
// depth, panning and its slides, tone portamento. No parameter memory and no clamping.
#pragma once

#include <cstdint>

#include "player/replay/channel_state.h"

namespace quandrel {

// Volume-column bytes that the sequencer and the column's commands name: a set volume 0..64 is
// 0x10..0x50, a tone portamento 0xF0..0xFF (its speed in the low nibble).
inline constexpr uint8_t VolumeColumnSetVolume = 0x10;
inline constexpr uint8_t VolumeColumnLastSetVolume = 0x50;
inline constexpr uint8_t VolumeColumnTonePortamento = 0xF0;

// At the row start (and again at a delayed note start). Adds no VolumeChanged: the row step has
// already set it.
void VolumeColumnRowStart(ChannelState& channel, uint8_t volumeByte);

// On every later tick of the row.
void VolumeColumnTick(ChannelState& channel, uint8_t volumeByte);

}  // namespace quandrel
