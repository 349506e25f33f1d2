// The voice update: once per tick, turns a channel's musical state and change flags into the
// state of the voice that sounds it.
#pragma once

#include "player/loader/song_model.h"

namespace quandrel {

// Applies the instrument's auto-vibrato (adding to `periodDelta`, always requesting a new step),
// then the channel's change flags: a note start (handing a sounding voice over to the other
// voice of the channel's pair), volume, panning and step. `sample` is the sample that the
// channel's latched instrument and note play (the EmptySample when none); `channel.voice` must
// be one of the channel's pair in `song.voices`.
void UpdateVoice(Song& song, ChannelState& channel, const SampleHeader& sample, const Instrument& instrument);

// The auto-vibrato waveform value -64..64 at phase 0..255 for vibrato type 0 (sine), 1 (square),
// 2 (ramp down) and 3 or more (ramp up).
int32_t AutoVibratoWave(uint8_t type, uint8_t phase);

}  // namespace quandrel
