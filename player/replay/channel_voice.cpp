#include "player/replay/channel_voice.h"

#include <algorithm>

#include "player/synth/envelope.h"
#include "player/synth/pitch.h"
#include "player/synth/voice_update.h"

namespace quandrel {

namespace {

void ApplyAutoVibrato(ChannelState& channel, const Instrument& instrument) {
  // The phase always lies in 0..255; the mask makes the table index provably in range.
  const uint8_t phase = static_cast<uint8_t>(channel.autoVibratoPos & 0xFF);
  if (instrument.vibratoDepth != 0) {  // most instruments have none: it would add 0
    int32_t amount = int32_t{instrument.vibratoDepth} * AutoVibratoWave(instrument.vibratoType, phase);
    if (instrument.vibratoSweep != 0) {
      // Grows from nothing on the instrument's first tick to full depth after vibratoSweep ticks.
      amount = static_cast<int32_t>(int64_t{channel.autoVibratoSweep} * amount / instrument.vibratoSweep);
    }
    channel.periodDelta = AddWrapping(channel.periodDelta, amount >> 6);
  }
  channel.autoVibratoSweep =
      static_cast<int32_t>(std::min<int64_t>(int64_t{channel.autoVibratoSweep} + 1, instrument.vibratoSweep));
  channel.autoVibratoPos = (phase + instrument.vibratoRate) & 0xFF;
  channel.changeFlags |= FrequencyChanged;
}

// The step for the channel's period and offset at the output rate, worked out again (a power of
// two in the linear table, and a division) only when either changed.
uint64_t StepFor(ChannelState& channel, bool linearTable, uint32_t framesPerSecond) {
  if (channel.stepKnown == 0 || channel.stepPeriod != channel.period ||
      channel.stepPeriodDelta != channel.periodDelta) {
    channel.step =
        FrequencyToStep(PeriodToFrequency(channel.period, channel.periodDelta, linearTable), framesPerSecond);
    channel.stepPeriod = channel.period;
    channel.stepPeriodDelta = channel.periodDelta;
    channel.stepKnown = 1;
  }
  return channel.step;
}

}  // namespace

void EnvelopeStep(ChannelState& channel, const Instrument& instrument, EnvelopeKind kind) {
  const bool released = channel.released != 0;
  if (kind == EnvelopeKind::Volume) {
    channel.changeFlags |= VolumeChanged;
    AdvanceEnvelope(VolumeEnvelopeOf(instrument),
                    {channel.volEnvFrame, channel.volEnvPoint, channel.volEnvSlope, channel.volEnvValue,
                     channel.envVolume, channel.volEnvEnded},
                    released);
  } else {
    channel.changeFlags |= PanningChanged;
    AdvanceEnvelope(PanningEnvelopeOf(instrument),
                    {channel.panEnvFrame, channel.panEnvPoint, channel.panEnvSlope, channel.panEnvValue,
                     channel.envPanning, channel.panEnvEnded},
                    released);
  }
}

void UpdateVoice(const SongModel& song, PlaybackState& playback, ChannelState& channel, const SampleHeader& sample,
                 const Instrument& instrument) {
  ApplyAutoVibrato(channel, instrument);
  const bool linearTable = (song.flags & LinearFrequencyTable) != 0;
  const uint64_t step =
      (channel.changeFlags & FrequencyChanged) != 0 ? StepFor(channel, linearTable, playback.rate.framesPerSecond) : 0;
  const VoiceChange change{channel.changeFlags,   step,
                           channel.volume,        channel.volumeDelta,
                           playback.globalVolume, channel.envVolume,
                           channel.fadeoutVolume, channel.panning,
                           channel.envPanning};
  const uint32_t pairIndex = static_cast<uint32_t>(channel.voice - playback.voices) & ~1u;
  ApplyVoiceChange(&playback.voices[pairIndex], channel.voice, change, sample);
}

}  // namespace quandrel
