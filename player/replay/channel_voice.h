// Where a channel meets its instrument's envelopes and its voice: the envelope step and the
// voice update, run by the row and tick steps for every channel.
#pragma once

#include "player/model/song_model.h"
#include "player/replay/playback_state.h"

namespace quandrel {

enum class EnvelopeKind { Volume, Panning };

// Advances the instrument's volume or panning envelope of the channel by one tick (`envVolume`
// or `envPanning` follow it) and sets VolumeChanged or PanningChanged.
void EnvelopeStep(ChannelState& channel, const Instrument& instrument, EnvelopeKind kind);

// Applies the instrument's auto-vibrato (adding to `periodDelta`, always requesting a new step),
// then hands the channel's change flags to its voice: a note start, volume, panning and step.
// `sample` is the sample that the channel's latched instrument and note play (the song's
// EmptySample when none); `channel.voice` must be one of the channel's pair in `playback.voices`.
void UpdateVoice(const SongModel& song, PlaybackState& playback, ChannelState& channel, const SampleHeader& sample,
                 const Instrument& instrument);

}  // namespace quandrel
