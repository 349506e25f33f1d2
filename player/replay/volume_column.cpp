#include "player/replay/volume_column.h"

#include "player/replay/modulation.h"

namespace quandrel {

namespace {

constexpr uint8_t FirstSetVolume = 0x10;
constexpr uint8_t LastSetVolume = 0x50;

}  // namespace

void VolumeColumnRowStart(ChannelState& channel, uint8_t volumeByte) {
  const uint8_t y = volumeByte & 0x0F;
  if (volumeByte >= FirstSetVolume && volumeByte <= LastSetVolume) {
    channel.volume = volumeByte - FirstSetVolume;
    return;
  }
  switch (volumeByte >> 4) {
    case 0x6:  // volume slide down: also on every later tick
    case 0x8:  // fine volume slide down: this tick only
      channel.volume -= y;
      break;
    case 0x7:
    case 0x9:
      channel.volume += y;
      break;
    case 0xA:
      channel.vibratoSpeed = y;
      break;
    case 0xB:
      channel.vibratoDepth = static_cast<int8_t>(y);
      break;
    case 0xC:
      channel.panning = 16 * y;  // 0..240: the column cannot reach full right
      channel.changeFlags |= PanningChanged;
      break;
    case 0xD:
      channel.panning -= y;
      channel.changeFlags |= PanningChanged;
      break;
    case 0xE:
      channel.panning += y;
      channel.changeFlags |= PanningChanged;
      break;
    case 0xF:
      if (y != 0) channel.tonePortaSpeed = static_cast<uint8_t>(16 * y);
      channel.changeFlags &= static_cast<uint8_t>(~StartNote);
      channel.portaTarget = channel.notePeriod;
      break;
    default:  // 0x00..0x0F, 0x51..0x5F: nothing
      break;
  }
}

void VolumeColumnTick(ChannelState& channel, uint8_t volumeByte) {
  const uint8_t y = volumeByte & 0x0F;
  switch (volumeByte >> 4) {
    case 0x6:
      channel.volume -= y;
      channel.changeFlags |= VolumeChanged;
      break;
    case 0x7:
      channel.volume += y;
      channel.changeFlags |= VolumeChanged;
      break;
    case 0xB:
      channel.vibratoDepth = static_cast<int8_t>(y);
      VibratoStep(channel);
      break;
    case 0xD:
      channel.panning -= y;
      channel.changeFlags |= PanningChanged;
      break;
    case 0xE:
      channel.panning += y;
      channel.changeFlags |= PanningChanged;
      break;
    case 0xF:
      TonePortaStep(channel);
      break;
    default:
      break;
  }
}

}  // namespace quandrel
