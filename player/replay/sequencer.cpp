/*
 * Advances a song by one tick per NextTick call, on a playback that StartSong has set up. At tick
 * 0 it enters the pending row, runs each channel's cell through note, instrument, envelope and
 * effect work, and then chooses the row to follow. Later ticks read the same cells again to
 * continue effects, envelopes and fades. Rows are linked by pendingOrder and pendingRow: effects
 * or the default advance fill them during one row, and the next tick 0 consumes them.
 */
#include "player/replay/sequencer.h"

#include <cstring>

#include "player/replay/channel_context.h"
#include "player/replay/channel_voice.h"
#include "player/replay/effect_dispatch.h"
#include "player/replay/volume_column.h"
#include "player/synth/pitch.h"

namespace quandrel {

namespace {

constexpr uint8_t FirstKeyOffNote = 97;

// Rows past the end of a pattern (a break to row 165, a loop back to a row of a longer
// pattern) play as empty rows; no cell outside the pattern is ever read.
constexpr Cell emptyRow[MaxChannels] = {};

const Cell* CellsOfRow(const SongModel& song, const PlaybackState& playback, const PatternSlot& pattern) {
  if (playback.row < 0 || playback.row >= pattern.rowCount) return emptyRow;
  return pattern.cells + static_cast<size_t>(playback.row) * song.channelCount;
}

const PatternSlot& CurrentPattern(const SongModel& song, const PlaybackState& playback) {
  return song.patternTable[song.orderTable[static_cast<uint8_t>(playback.orderPos)]];
}

const Instrument& LatchedInstrument(const SongModel& song, const ChannelState& channel) {
  // A song without instruments has one zeroed stand-in record at index 0.
  const uint32_t index = channel.instrument < song.instrumentCount ? channel.instrument : 0;
  return song.instruments[index];
}

// The envelope values 64 and 32 hold until an envelope step replaces them, and 65536 is the
// fade-out level before any fading. Bits 2-3 and 6-7 of waveControl, when set, let vibrato and
// tremolo keep their phase. ClearEnvelopeBlock also clears released, so a key-off in the same cell
// has to be applied afterwards.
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

void RowStepChannel(const SongModel& song, PlaybackState& playback, ChannelState& channel, const Cell& cell,
                    RowContext& row) {
  // With a tone portamento the latched instrument and note stay, so the sample does not change and
  // the cell's note only supplies a new notePeriod.
  const bool tonePortamento = cell.effect == EffectTonePortamento || cell.effect == EffectTonePortaVolumeSlide ||
                              cell.volume >= VolumeColumnTonePortamento;
  if (!tonePortamento) {
    if (cell.instrument >= 1 && cell.instrument <= 128) channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (cell.note >= 1 && cell.note <= 96) channel.note = static_cast<uint8_t>(cell.note - 1);
  }
  const Instrument& instrument = LatchedInstrument(song, channel);
  const SampleHeader& sample = SampleForNote(song, instrument, channel.note);
  int8_t& finetune = FinetuneOf(playback, sample);
  // Built before the cell changes the channel, so it keeps the old period, volume and panning that
  // a note delay puts back.
  ChannelContext context{song, playback, channel,        instrument,     sample,         finetune,
                         cell, row,      tonePortamento, channel.period, channel.volume, channel.panning};

  // The tremolo offset of the last tick stays in the volume once the tremolo ends.
  if (cell.effect != EffectTremolo && channel.lastEffect == EffectTremolo) {
    channel.volume = AddWrapping(channel.volume, channel.volumeDelta);
  }
  channel.lastEffect = cell.effect;
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.changeFlags = FrequencyChanged | VolumeChanged;

  if (cell.note >= 1 && cell.note <= 96) {
    // Note 49 with a relativeNote of 12 gives realNote 60. Its period goes to notePeriod first, so
    // that a tone portamento can aim at it while the old pitch sounds on.
    channel.realNote = static_cast<int16_t>(cell.note - 1 + sample.relativeNote);
    channel.notePeriod = NoteToPeriod(channel.realNote, finetune, (song.flags & LinearFrequencyTable) != 0);
    if (!tonePortamento) channel.period = channel.notePeriod;
    channel.changeFlags |= StartNote;
  }
  // Tests the raw cell, so a number above 128, or one beside a tone portamento, still resets the
  // channel, with the defaults of the sample already latched.
  if (cell.instrument != 0) ApplyInstrumentDefaults(channel, sample);
  VolumeColumnRowStart(channel, cell.volume);

  // Comes after the defaults, which clear released: a cell with both an instrument and a key-off
  // must end up released.
  if (cell.note >= FirstKeyOffNote || cell.effect == EffectKeyOff) channel.released = 1;
  if (instrument.volumeType & EnvelopeOn) {
    EnvelopeStep(channel, instrument, EnvelopeKind::Volume);
  } else if (channel.released) {
    channel.envVolume = 0;  // a key-off without a volume envelope cuts the note
  }
  if (instrument.panningType & EnvelopeOn) EnvelopeStep(channel, instrument, EnvelopeKind::Panning);
  if (channel.released) FadeOut(channel, instrument);

  // Runs last before the voice update, so an effect can override what the note, volume column and
  // envelopes set, the StartNote flag included.
  RunRowStartEffect(context, cell.effect, cell.parameter);
  UpdateVoice(song, playback, channel, sample, instrument);
}

void TickStepChannel(const SongModel& song, PlaybackState& playback, ChannelState& channel, const Cell& cell,
                     RowContext& row) {
  const Instrument& instrument = LatchedInstrument(song, channel);
  const SampleHeader& sample = SampleForNote(song, instrument, channel.note);
  ChannelContext context{song, playback, channel, instrument, sample, FinetuneOf(playback, sample), cell, row};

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
  UpdateVoice(song, playback, channel, sample, instrument);
}

// One bit per order position, 32 to a word: position 37 is bit 5 of word 1. The mask keeps the
// index within the 256 bits.
bool IsPlayed(const PlaybackState& playback, int32_t order) {
  const uint32_t o = static_cast<uint32_t>(order) & 0xFF;
  return (playback.playedOrders[o >> 5] >> (o & 31)) & 1;
}

void MarkPlayed(PlaybackState& playback, int32_t order) {
  const uint32_t o = static_cast<uint32_t>(order) & 0xFF;
  playback.playedOrders[o >> 5] |= uint32_t{1} << (o & 31);
}

// Step 1 of a row start: the row to play. A jump request wins over the song's own next position
// and starts the pass afresh; the song's own move to an order position already played in this
// pass (or its restart) ends the pass. False when that ends the song.
bool EnterRow(const SongModel& song, PlaybackState& playback, ControlMailbox* mailbox) {
  // The exchange reads and clears the request in one step, so each is taken once and one posted
  // meanwhile is not lost.
  const uint32_t request = mailbox ? mailbox->jumpRequest.exchange(0, std::memory_order_seq_cst) : 0;
  if (request & JumpRequested) {
    const int32_t order = static_cast<int32_t>(request & 0xFFFF);
    playback.orderPos = order < song.songLength ? order : 0;
    playback.row = 0;
    playback.playedOrders.fill(0);
    MarkPlayed(playback, playback.orderPos);
  } else {
    if (playback.pendingOrder >= 0) {
      // Tested before the target is marked, or every move would look like a repeat. After
      // StartSong no bit is set, so entering position 0 ends no pass.
      if (playback.restartPending || IsPlayed(playback, playback.pendingOrder)) {
        playback.lastPassEnd = {playback.orderPos, playback.row, playback.pendingOrder, playback.pendingRow,
                                playback.restartPending};
        playback.passesPlayed += 1;
        if (playback.end.passes != 0 && playback.passesPlayed >= playback.end.passes) return false;
        playback.playedOrders.fill(0);
      }
      MarkPlayed(playback, playback.pendingOrder);
      playback.orderPos = playback.pendingOrder;
    }
    if (playback.pendingRow >= 0) playback.row = playback.pendingRow;
  }
  playback.pendingOrder = -1;
  playback.pendingRow = -1;
  playback.restartPending = false;
  return true;
}

}  // namespace

// Rewinds both envelopes and the auto-vibrato and lifts the release, but leaves envVolume,
// envPanning and fadeoutVolume to the caller.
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

void RowStep(const SongModel& song, PlaybackState& playback) {
  // The row's channels share one RowContext and run in ascending order, so a higher channel's
  // effects act after a lower one's.
  RowContext row;
  const PatternSlot& pattern = CurrentPattern(song, playback);
  if (!pattern.cells) return;  // a stored pattern without data: its rows pass untouched
  const Cell* cells = CellsOfRow(song, playback, pattern);
  for (uint32_t c = 0; c < song.channelCount; ++c) RowStepChannel(song, playback, playback.channels[c], cells[c], row);
}

void TickStep(const SongModel& song, PlaybackState& playback) {
  RowContext row;
  const PatternSlot& pattern = CurrentPattern(song, playback);
  if (!pattern.cells) return;
  const Cell* cells = CellsOfRow(song, playback, pattern);
  for (uint32_t c = 0; c < song.channelCount; ++c) TickStepChannel(song, playback, playback.channels[c], cells[c], row);
}

int8_t& FinetuneOf(PlaybackState& playback, const SampleHeader& sample) {
  return playback.finetunes[sample.number <= MaxSamples ? sample.number : 0];
}

TickResult NextTick(const SongModel& song, PlaybackState& playback, ControlMailbox* mailbox) {
  if (playback.tick == 0) {
    if (!EnterRow(song, playback, mailbox)) return TickResult::SongEnded;
    RowStep(song, playback);
    // An effect that chose a row replaces the default advance entirely. Otherwise row 63 of a
    // 64-row pattern leads to row 0 of the next position.
    if (playback.pendingRow == -1) {
      const PatternSlot& pattern = CurrentPattern(song, playback);
      if (static_cast<int16_t>(playback.row + 1) < static_cast<int16_t>(pattern.rowCount)) {
        playback.pendingRow = playback.row + 1;
      } else {
        playback.pendingRow = 0;
        if (playback.orderPos + 1 < song.songLength) {
          playback.pendingOrder = playback.orderPos + 1;
        } else if (playback.end.atOrderListEnd) {
          return TickResult::SongEnded;
        } else {
          // A restart position outside the song falls back to 0. restartPending makes EnterRow end
          // the pass even if that position was not played in it.
          playback.pendingOrder = song.restartPosition < song.songLength ? song.restartPosition : 0;
          playback.restartPending = true;
        }
      }
    }
  } else {
    TickStep(song, playback);
  }
  playback.tick += 1;
  // Speed 6 with 12 delay ticks makes a row of 18 ticks, 0 to 17. A speed of 0 still gives one
  // tick, since tick is raised before the test.
  if (playback.tick >= playback.speed + playback.patternDelayTicks) {
    playback.tick = 0;
    playback.patternDelayTicks = 0;
  }
  return TickResult::Played;
}

}  // namespace quandrel
