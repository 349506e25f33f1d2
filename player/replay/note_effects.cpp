// The effects that start, restart or end notes: sample offset, multi retrig, retrigger, note cut
// and note delay.
#include <array>
#include <cstdint>

#include "player/replay/effect_handlers.h"
#include "player/replay/sequencer.h"
#include "player/replay/volume_column.h"
#include "player/synth/voice.h"

namespace quandrel {

namespace {

using RetrigRule = int32_t (*)(int32_t volume);

// Signed 32-bit arithmetic in two's complement: every sum and product wraps, and the shifts are
// arithmetic (rounding toward minus infinity).
constexpr int32_t Plus(int32_t v, int32_t k) { return AddWrapping(v, k); }
constexpr int32_t Times(int32_t v, uint32_t k) { return static_cast<int32_t>(static_cast<uint32_t>(v) * k); }

// Indexed by the code 0..15.
constexpr std::array<RetrigRule, 16> RetrigVolumeTable = {
    [](int32_t v) { return v; },
    [](int32_t v) { return Plus(v, -1); },
    [](int32_t v) { return Plus(v, -2); },
    [](int32_t v) { return Plus(v, -4); },
    [](int32_t v) { return Plus(v, -8); },
    [](int32_t v) { return Plus(v, -16); },
    [](int32_t v) { return Times(v, 2) / 3; },  // truncates toward zero
    [](int32_t v) { return v >> 1; },
    [](int32_t v) { return v; },
    [](int32_t v) { return Plus(v, 1); },
    [](int32_t v) { return Plus(v, 2); },
    [](int32_t v) { return Plus(v, 4); },
    [](int32_t v) { return Plus(v, 8); },
    [](int32_t v) { return Plus(v, 16); },
    [](int32_t v) { return Times(v, 3) >> 1; },
    [](int32_t v) { return Times(v, 2); },
};

constexpr uint8_t FlagsOfRestart = StartNote | VolumeChanged | FrequencyChanged;

bool IsMultipleOf(int32_t tick, uint8_t interval) { return interval != 0 && tick % interval == 0; }

}  // namespace

int32_t RetrigVolume(uint8_t code, int32_t volume) { return RetrigVolumeTable[code & 0x0F](volume); }

void SampleOffset(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  if (parameter != 0) channel.sampleOffset = parameter * 256;
  const uint32_t end = context.sample.loopStart + context.sample.loopLength;
  // The offset waits in the voice until a note start consumes it, in this row or a later one.
  // At or beyond the end the row's note does not start; a voice that sounds goes on as it is.
  if (static_cast<uint32_t>(channel.sampleOffset) < end) {
    channel.voice->startOffset = static_cast<uint32_t>(channel.sampleOffset);
  } else {
    channel.changeFlags &= static_cast<uint8_t>(~StartNote);
    channel.voice->startOffset = 0;
  }
}

void MultiRetrigRowStart(ChannelContext& context, uint8_t parameter) {
  if (parameter == 0) return;
  // Both nibbles at once: R0y sets the volume code to 0, no volume change.
  context.channel.retrigVolumeCode = HighNibble(parameter);
  context.channel.retrigInterval = LowNibble(parameter);
}

void MultiRetrigTick(ChannelContext& context, uint8_t) {
  ChannelState& channel = context.channel;
  if (!IsMultipleOf(context.playback.tick, channel.retrigInterval)) return;
  channel.changeFlags |= StartNote;
  if (channel.retrigVolumeCode != 0) {
    channel.changeFlags |= VolumeChanged;
    channel.volume = RetrigVolume(channel.retrigVolumeCode, channel.volume);
  }
}

void RetriggerTick(ChannelContext& context, uint8_t y) {
  if (IsMultipleOf(context.playback.tick, y)) context.channel.changeFlags |= FlagsOfRestart;
}

void NoteCutTick(ChannelContext& context, uint8_t y) {
  if (context.playback.tick != y) return;
  context.channel.volume = 0;
  context.channel.changeFlags |= VolumeChanged;
}

// Until tick y the channel sounds as before the cell: its pitch, volume and panning go back,
// and no change reaches the voice. The note, instrument, envelope reset and fade-out level that
// the row step set stay for the delayed start.
void NoteDelayRowStart(ChannelContext& context, uint8_t) {
  ChannelState& channel = context.channel;
  channel.period = context.periodBefore;
  channel.volume = context.volumeBefore;
  channel.panning = context.panningBefore;
  channel.changeFlags = 0;
}

void NoteDelayTick(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (context.playback.tick != y) {
    channel.changeFlags = 0;
    return;
  }
  // The delayed start resets like an instrument number but leaves panning alone.
  channel.fadeoutVolume = 65536;
  channel.volume = context.sample.volume;
  channel.envVolume = channel.envVolume > 9 ? 64 : 0;
  ClearEnvelopeBlock(channel);
  if ((channel.waveControl & 0x0C) == 0) channel.vibratoPos = 0;
  if ((channel.waveControl & 0xC0) == 0) channel.tremoloPos = 0;
  channel.period = channel.notePeriod;
  channel.changeFlags |= FlagsOfRestart;
  VolumeColumnRowStart(channel, context.cell.volume);
}

}  // namespace quandrel
