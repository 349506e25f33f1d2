// Volume and panning envelopes, advanced one tick at a time for a channel.
#pragma once

#include "player/loader/song_model.h"

namespace quandrel {

enum class EnvelopeKind { Volume, Panning };

// Advances the instrument's volume or panning envelope of the channel by one tick: updates its
// frame, point, slope, value and output (`envVolume` or `envPanning`) and sets VolumeChanged or
// PanningChanged.
void EnvelopeStep(ChannelState& channel, const Instrument& instrument, EnvelopeKind kind);

}  // namespace quandrel
