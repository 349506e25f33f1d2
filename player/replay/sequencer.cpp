#include "player/replay/sequencer.h"

#include <cstring>

#include "player/replay/channel_context.h"
#include "player/replay/effect_dispatch.h"
#include "player/replay/volume_column.h"
#include "player/synth/envelope.h"
#include "player/synth/pitch.h"
#include "player/synth/voice_update.h"

namespace quandrel {

namespace {

constexpr uint8_t FirstKeyOffNote = 97;

// Rows past the end of a pattern (a break to row 165, a loop back to a row of a longer
// pattern) play as empty rows; no cell outside the pattern is ever read.
constexpr Cell emptyRow[MaxChannels] = {};

const Cell* CellsOfRow(const Song& song, const PatternSlot& pattern) {
  if (song.row < 0 || song.row >= pattern.rowCount) return emptyRow;
  return pattern.cells + static_cast<size_t>(song.row) * song.channelCount;
}

const PatternSlot& CurrentPattern(const Song& song) {
  return song.patternTable[song.orderTable[static_cast<uint8_t>(song.orderPos)]];
}

const Instrument& LatchedInstrument(const Song& song, const ChannelState& channel) {
  // A song without instruments has one zeroed stand-in record at index 0.
  const uint32_t index = channel.instrument < song.instrumentCount ? channel.instrument : 0;
  return song.instruments[index];
}

void ApplyInstrumentDefaults(ChannelState& channel, const SampleHeader& sample) {
  channel.volume = sample.volume;
  channel.panning = sample.panning;
  channel.envVolume = 64;
  channel.envPanning = 32;
  channel.fadeoutVolume = 65536;
  ClearEnvelopeBlock(channel);
  if ((channel.waveControl & 0x0C) == 0) channel.vibratoPos = 0;
  if ((channel.waveControl & 0xC0) == 0) channel.tremoloPos = 0;
  channel.changeFlags |= VolumeChanged | PanningChanged;
}

void FadeOut(ChannelState& channel, const Instrument& instrument) {
  channel.fadeoutVolume -= instrument.fadeout;
  if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
}

void RowStepChannel(Song& song, ChannelState& channel, const Cell& cell, RowContext& row) {
  const bool tonePortamento = cell.effect == 3 || cell.effect == 5 || cell.volume >= 0xF0;
  if (!tonePortamento) {
    if (cell.instrument >= 1 && cell.instrument <= 128) channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (cell.note >= 1 && cell.note <= 96) channel.note = static_cast<uint8_t>(cell.note - 1);
  }
  const Instrument& instrument = LatchedInstrument(song, channel);
  SampleHeader& sample = *SampleForNote(instrument, channel.note);
  ChannelContext context{song, channel, instrument, sample, cell, row, tonePortamento,
                         channel.period, channel.volume, channel.panning};

  // The tremolo offset of the last tick stays in the volume once the tremolo ends.
  if (cell.effect != 7 && channel.lastEffect == 7) channel.volume += channel.volumeDelta;
  channel.lastEffect = cell.effect;
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.changeFlags = FrequencyChanged | VolumeChanged;

  if (cell.note >= 1 && cell.note <= 96) {
    channel.realNote = static_cast<int16_t>(cell.note - 1 + sample.relativeNote);
    channel.notePeriod = NoteToPeriod(channel.realNote, sample.finetune, (song.flags & LinearFrequencyTable) != 0);
    if (!tonePortamento) channel.period = channel.notePeriod;
    channel.changeFlags |= StartNote;
  }
  if (cell.instrument != 0) ApplyInstrumentDefaults(channel, sample);
  VolumeColumnRowStart(channel, cell.volume);

  if (cell.note >= FirstKeyOffNote || cell.effect == 20) channel.released = 1;
  if (instrument.volumeType & EnvelopeOn) {
    EnvelopeStep(channel, instrument, EnvelopeKind::Volume);
  } else if (channel.released) {
    channel.envVolume = 0;  // a key-off without a volume envelope cuts the note
  }
  if (instrument.panningType & EnvelopeOn) EnvelopeStep(channel, instrument, EnvelopeKind::Panning);
  if (channel.released) FadeOut(channel, instrument);

  RunRowStartEffect(context, cell.effect, cell.parameter);
  UpdateVoice(song, channel, sample, instrument);
}

void TickStepChannel(Song& song, ChannelState& channel, const Cell& cell, RowContext& row) {
  const Instrument& instrument = LatchedInstrument(song, channel);
  SampleHeader& sample = *SampleForNote(instrument, channel.note);
  ChannelContext context{song, channel, instrument, sample, cell, row};

  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.changeFlags = 0;
  if (instrument.volumeType & EnvelopeOn) EnvelopeStep(channel, instrument, EnvelopeKind::Volume);
  if (instrument.panningType & EnvelopeOn) EnvelopeStep(channel, instrument, EnvelopeKind::Panning);
  if (channel.released) {
    FadeOut(channel, instrument);
    channel.changeFlags |= VolumeChanged;
  }
  VolumeColumnTick(channel, cell.volume);
  RunTickEffect(context, cell.effect, cell.parameter);
  UpdateVoice(song, channel, sample, instrument);
}

}  // namespace

void ClearEnvelopeBlock(ChannelState& channel) {
  channel.volEnvFrame = 0;
  channel.volEnvPoint = 0;
  channel.volEnvSlope = 0;
  channel.panEnvFrame = 0;
  channel.panEnvPoint = 0;
  channel.panEnvSlope = 0;
  channel.autoVibratoSweep = 0;
  channel.autoVibratoPos = 0;
  channel.released = 0;
  channel.volEnvEnded = 0;
  channel.panEnvEnded = 0;
}

void RowStep(Song& song) {
  RowContext row;
  const PatternSlot& pattern = CurrentPattern(song);
  if (!pattern.cells) return;  // a stored pattern without data: its rows pass untouched
  const Cell* cells = CellsOfRow(song, pattern);
  for (uint32_t c = 0; c < song.channelCount; ++c) RowStepChannel(song, song.channels[c], cells[c], row);
}

void TickStep(Song& song) {
  RowContext row;
  const PatternSlot& pattern = CurrentPattern(song);
  if (!pattern.cells) return;
  const Cell* cells = CellsOfRow(song, pattern);
  for (uint32_t c = 0; c < song.channelCount; ++c) TickStepChannel(song, song.channels[c], cells[c], row);
}

TickResult NextTick(Song& song, bool stopAtEnd) {
  if (song.tick == 0) {
    // Taken once each: JumpToOrder may store new values from another thread meanwhile.
    const int32_t pendingOrder = song.pendingOrder.exchange(-1);
    const int32_t pendingRow = song.pendingRow.exchange(-1);
    if (pendingOrder >= 0) song.orderPos = pendingOrder;
    if (pendingRow >= 0) song.row = pendingRow;
    RowStep(song);
    if (song.pendingRow.load() == -1) {
      const PatternSlot& pattern = CurrentPattern(song);
      if (static_cast<int16_t>(song.row + 1) < static_cast<int16_t>(pattern.rowCount)) {
        song.pendingRow = song.row + 1;
      } else {
        song.pendingRow = 0;
        if (song.orderPos + 1 < song.songLength) {
          song.pendingOrder = song.orderPos + 1;
        } else if (stopAtEnd) {
          return TickResult::SongEnded;
        } else {
          song.pendingOrder = song.restartPosition < song.songLength ? song.restartPosition : 0;
        }
      }
    }
  } else {
    TickStep(song);
  }
  song.tick += 1;
  if (song.tick >= song.speed + song.patternDelayTicks) {
    song.tick = 0;
    song.patternDelayTicks = 0;
  }
  return TickResult::Played;
}

}  // namespace quandrel
