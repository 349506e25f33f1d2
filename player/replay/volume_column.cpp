#include "player/replay/volume_column.h"

#include <array>

#include "player/replay/modulation.h"

namespace quandrel {

namespace {

// A volume-column command, chosen by the byte's high nibble; it gets the whole byte.
using VolumeColumnHandler = void (*)(ChannelState& channel, uint8_t volumeByte);

uint8_t Low(uint8_t volumeByte) { return volumeByte & 0x0F; }

void NoCommand(ChannelState&, uint8_t) {}

// 0x10..0x50: 0..64; 0x51..0x5F do nothing.
void SetVolume(ChannelState& channel, uint8_t v) {
  if (v <= VolumeColumnLastSetVolume) channel.volume = v - VolumeColumnSetVolume;
}
void VolumeDown(ChannelState& channel, uint8_t v) { channel.volume = SubtractWrapping(channel.volume, Low(v)); }
void VolumeUp(ChannelState& channel, uint8_t v) { channel.volume = AddWrapping(channel.volume, Low(v)); }
void VolumeSlideDown(ChannelState& channel, uint8_t v) {
  channel.volume = SubtractWrapping(channel.volume, Low(v));
  channel.changeFlags |= VolumeChanged;
}
void VolumeSlideUp(ChannelState& channel, uint8_t v) {
  channel.volume = AddWrapping(channel.volume, Low(v));
  channel.changeFlags |= VolumeChanged;
}
void SetVibratoSpeed(ChannelState& channel, uint8_t v) { channel.vibratoSpeed = Low(v); }
void SetVibratoDepth(ChannelState& channel, uint8_t v) { channel.vibratoDepth = static_cast<int8_t>(Low(v)); }
void Vibrato(ChannelState& channel, uint8_t v) {
  SetVibratoDepth(channel, v);
  VibratoStep(channel);
}
void SetPanning(ChannelState& channel, uint8_t v) {
  channel.panning = 16 * Low(v);  // 0..240: the column cannot reach full right
  channel.changeFlags |= PanningChanged;
}
void PanningSlideLeft(ChannelState& channel, uint8_t v) {
  channel.panning = SubtractWrapping(channel.panning, Low(v));
  channel.changeFlags |= PanningChanged;
}
void PanningSlideRight(ChannelState& channel, uint8_t v) {
  channel.panning = AddWrapping(channel.panning, Low(v));
  channel.changeFlags |= PanningChanged;
}
void StartTonePortamento(ChannelState& channel, uint8_t v) {
  if (Low(v) != 0) channel.tonePortaSpeed = static_cast<uint8_t>(16 * Low(v));
  channel.changeFlags &= static_cast<uint8_t>(~StartNote);
  channel.portaTarget = channel.notePeriod;
}
void TonePortamento(ChannelState& channel, uint8_t) { TonePortaStep(channel); }

// The slides (0x6y, 0x7y, 0xDy, 0xEy) act on every tick of the row, the row start included; the
// fine slides (0x8y, 0x9y) only at the row start. At the row start nothing adds VolumeChanged,
// which the row step has set already.
constexpr std::array<VolumeColumnHandler, 16> rowStartCommands = {
    NoCommand,            // 0x0y
    SetVolume,            // 0x1y
    SetVolume,            // 0x2y
    SetVolume,            // 0x3y
    SetVolume,            // 0x4y
    SetVolume,            // 0x5y: 0x50 only
    VolumeDown,           // 0x6y volume slide down
    VolumeUp,             // 0x7y volume slide up
    VolumeDown,           // 0x8y fine volume slide down
    VolumeUp,             // 0x9y fine volume slide up
    SetVibratoSpeed,      // 0xAy
    SetVibratoDepth,      // 0xBy
    SetPanning,           // 0xCy
    PanningSlideLeft,     // 0xDy
    PanningSlideRight,    // 0xEy
    StartTonePortamento,  // 0xFy
};

constexpr std::array<VolumeColumnHandler, 16> tickCommands = {
    NoCommand,          // 0x0y
    NoCommand,          // 0x1y
    NoCommand,          // 0x2y
    NoCommand,          // 0x3y
    NoCommand,          // 0x4y
    NoCommand,          // 0x5y
    VolumeSlideDown,    // 0x6y
    VolumeSlideUp,      // 0x7y
    NoCommand,          // 0x8y
    NoCommand,          // 0x9y
    NoCommand,          // 0xAy
    Vibrato,            // 0xBy
    NoCommand,          // 0xCy
    PanningSlideLeft,   // 0xDy
    PanningSlideRight,  // 0xEy
    TonePortamento,     // 0xFy
};

}  // namespace

void VolumeColumnRowStart(ChannelState& channel, uint8_t volumeByte) {
  rowStartCommands[volumeByte >> 4](channel, volumeByte);
}

void VolumeColumnTick(ChannelState& channel, uint8_t volumeByte) { tickCommands[volumeByte >> 4](channel, volumeByte); }

}  // namespace quandrel
