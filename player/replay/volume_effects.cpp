// The volume effects: volume slides (also behind 5xy and 6xy), set volume, global volume and its
// slide, tremolo, tremor and the fine volume slides. No effect here clamps a volume.
#include <cstdint>

#include "player/replay/effect_handlers.h"
#include "player/replay/modulation.h"

namespace quandrel {

namespace {

constexpr uint8_t NotFrequencyOrStart = static_cast<uint8_t>(~(FrequencyChanged | StartNote));

// x up, else y down, from the memory shared by A, 5 and 6.
void VolumeSlide(ChannelState& channel) {
  const uint8_t speed = channel.volumeSlideSpeed;
  if (HighNibble(speed) != 0) {
    channel.volume = AddWrapping(channel.volume, HighNibble(speed));
  } else {
    channel.volume = SubtractWrapping(channel.volume, LowNibble(speed));
  }
  channel.changeFlags |= VolumeChanged;
}

}  // namespace

void TonePortaVolumeSlideRowStart(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  if (parameter != 0) channel.volumeSlideSpeed = parameter;
  channel.portaTarget = channel.notePeriod;
  channel.changeFlags &= NotFrequencyOrStart;
}

void TonePortaVolumeSlideTick(ChannelContext& context, uint8_t) {
  TonePortaStep(context.channel);
  VolumeSlide(context.channel);
}

void VibratoVolumeSlideRowStart(ChannelContext& context, uint8_t parameter) {
  if (parameter != 0) context.channel.volumeSlideSpeed = parameter;
  VibratoStep(context.channel);
}

void VibratoVolumeSlideTick(ChannelContext& context, uint8_t) {
  VibratoStep(context.channel);
  VolumeSlide(context.channel);
}

void TremoloRowStart(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  if (HighNibble(parameter) != 0) channel.tremoloSpeed = HighNibble(parameter);
  if (LowNibble(parameter) != 0) channel.tremoloDepth = static_cast<int8_t>(LowNibble(parameter));
}

void TremoloTick(ChannelContext& context, uint8_t) { TremoloStep(context.channel); }

void SetVolumeSlideSpeed(ChannelContext& context, uint8_t parameter) {
  if (parameter != 0) context.channel.volumeSlideSpeed = parameter;
}

void VolumeSlideTick(ChannelContext& context, uint8_t) { VolumeSlide(context.channel); }

void SetVolume(ChannelContext& context, uint8_t parameter) { context.channel.volume = parameter; }

void SetGlobalVolume(ChannelContext& context, uint8_t parameter) { context.playback.globalVolume = parameter; }

// One memory for the whole song: every channel's H uses and changes it.
void SetGlobalVolumeSlideSpeed(ChannelContext& context, uint8_t parameter) {
  if (parameter != 0) context.playback.globalVolumeSlideSpeed = parameter;
}

void GlobalVolumeSlideTick(ChannelContext& context, uint8_t) {
  PlaybackState& playback = context.playback;
  const uint8_t speed = playback.globalVolumeSlideSpeed;
  if (HighNibble(speed) != 0) {
    playback.globalVolume = AddWrapping(playback.globalVolume, HighNibble(speed));
  } else {
    playback.globalVolume = SubtractWrapping(playback.globalVolume, LowNibble(speed));
  }
}

void TremorRowStart(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  if (parameter != 0) {
    channel.tremorOn = HighNibble(parameter);
    channel.tremorOff = LowNibble(parameter);
  }
  TremorStep(channel);
}

void TremorTick(ChannelContext& context, uint8_t) { TremorStep(context.channel); }

void TremoloControl(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | ((y & 0x0F) << 4));
}

// EAy and EBy share one signed memory, so EA0 and EB0 repeat the last of them in its direction.
void FineVolumeSlideUp(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (y != 0) channel.fineVolumeSlide = static_cast<int8_t>(-y);
  channel.volume = SubtractWrapping(channel.volume, channel.fineVolumeSlide);
}

void FineVolumeSlideDown(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (y != 0) channel.fineVolumeSlide = static_cast<int8_t>(y);
  channel.volume = SubtractWrapping(channel.volume, channel.fineVolumeSlide);
}

}  // namespace quandrel
