// The pitch effects: portamentos, tone portamento, vibrato, arpeggio, fine and extra fine
// portamentos, vibrato waveform and finetune.
#include <cstdint>

#include "player/replay/effect_handlers.h"
#include "player/replay/modulation.h"
#include "player/synth/pitch.h"

namespace quandrel {

namespace {

constexpr int32_t PortaUnit = 4;  // period units per step of 1xx, 2xx, E1y, E2y
constexpr int32_t LowestPortaPeriod = 1;
constexpr int32_t LinearSemitone = 64;  // period units per semitone in the linear table

constexpr uint8_t NotFrequencyOrStart = static_cast<uint8_t>(~(FrequencyChanged | StartNote));

// The add wraps, so a period that overflows turns negative and ends at 1, like one slid too low.
// Clearing periodDelta drops any offset set earlier in the tick.
void SlidePeriod(ChannelState& channel, int32_t amount) {
  channel.period = AddWrapping(channel.period, amount);
  if (channel.period < LowestPortaPeriod) channel.period = LowestPortaPeriod;
  channel.periodDelta = 0;
  channel.changeFlags |= FrequencyChanged;
}

}  // namespace

void SetPortaSpeed(ChannelContext& context, uint8_t parameter) {
  if (parameter != 0) context.channel.portaSpeed = parameter;
}

// A smaller period is a higher pitch, so up subtracts: a portaSpeed of 8 lowers the period by 32
// per tick.
void PortamentoUpTick(ChannelContext& context, uint8_t) {
  SlidePeriod(context.channel, -PortaUnit * context.channel.portaSpeed);
}

void PortamentoDownTick(ChannelContext& context, uint8_t) {
  SlidePeriod(context.channel, PortaUnit * context.channel.portaSpeed);
}

// The row step has put a new note's period in notePeriod and left period alone. Clearing both
// flags keeps that note from restarting the voice. A row without a note keeps the last notePeriod
// as its target.
void TonePortamentoRowStart(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  if (parameter != 0) channel.tonePortaSpeed = parameter;
  channel.portaTarget = channel.notePeriod;
  channel.changeFlags &= NotFrequencyOrStart;
}

void TonePortamentoTick(ChannelContext& context, uint8_t) { TonePortaStep(context.channel); }

// Each nibble has its own memory, so 405 changes the depth and keeps the speed. The step here
// makes the vibrato advance at tick 0 too.
void VibratoRowStart(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  if (HighNibble(parameter) != 0) channel.vibratoSpeed = HighNibble(parameter);
  if (LowNibble(parameter) != 0) channel.vibratoDepth = static_cast<int8_t>(LowNibble(parameter));
  VibratoStep(channel);
}

void VibratoTick(ChannelContext& context, uint8_t) { VibratoStep(context.channel); }

// With 047, ticks 1 and 4 take 4 semitones, ticks 2 and 5 take 7, and tick 3 returns to the note.
// The flag is raised before that early return so that the voice drops the previous tick's offset.
void ArpeggioTick(ChannelContext& context, uint8_t parameter) {
  if (parameter == 0) return;
  ChannelState& channel = context.channel;
  channel.changeFlags |= FrequencyChanged;
  const int32_t phase = context.playback.tick % 3;
  if (phase == 0) return;
  const int32_t semitones = phase == 1 ? HighNibble(parameter) : LowNibble(parameter);
  if (context.song.flags & LinearFrequencyTable) {
    channel.periodDelta = LinearSemitone * semitones;
  } else {
    const int8_t finetune = context.finetune;
    channel.periodDelta =
        NoteToPeriod(channel.realNote + semitones, finetune, false) - NoteToPeriod(channel.realNote, finetune, false);
  }
}

// Works in single period units, a quarter of the E1y step, with a memory for each direction. It
// raises no flag itself and relies on the FrequencyChanged that the row step raises.
void ExtraFinePortamento(ChannelContext& context, uint8_t parameter) {
  ChannelState& channel = context.channel;
  const uint8_t y = LowNibble(parameter);
  switch (HighNibble(parameter)) {
    case 1:
      if (y != 0) channel.xfinePortaUpSpeed = y;
      channel.period = SubtractWrapping(channel.period, channel.xfinePortaUpSpeed);
      break;
    case 2:
      if (y != 0) channel.xfinePortaDownSpeed = y;
      channel.period = AddWrapping(channel.period, channel.xfinePortaDownSpeed);
      break;
    default:
      break;
  }
}

// Runs once per row, not per tick: E13 lowers the period by 12.
void FinePortamentoUp(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (y != 0) channel.finePortaUpSpeed = y;
  channel.period = SubtractWrapping(channel.period, PortaUnit * channel.finePortaUpSpeed);
}

void FinePortamentoDown(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  if (y != 0) channel.finePortaDownSpeed = y;
  channel.period = AddWrapping(channel.period, PortaUnit * channel.finePortaDownSpeed);
}

// Bits 0-1 pick the waveform; bits 2-3, if not both clear, keep the phase when an instrument
// number resets the channel. E44 is thus a sine that runs on. The high nibble belongs to tremolo.
void VibratoControl(ChannelContext& context, uint8_t y) {
  ChannelState& channel = context.channel;
  channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | (y & 0x0F));
}

// Every later note of the sample, on any channel, takes the new finetune for the rest of this
// playback (the model keeps the file's). This row's period is already computed.
void SetFinetune(ChannelContext& context, uint8_t y) { context.finetune = static_cast<int8_t>(y); }

}  // namespace quandrel
