// The sequencer: one tick of the song at a time. The row start reads one cell per channel and
// applies note, instrument, volume column, key-off, envelopes, fade-out and the row-start effect;
// later ticks run the continuing effects; every channel ends with the voice update.
#pragma once

#include "player/model/song_model.h"
#include "player/replay/control_mailbox.h"
#include "player/replay/playback_state.h"

namespace quandrel {

enum class TickResult {
  Played,
  SongEnded,  // the playback's SongEnd rule ended the song; nothing of this tick ran
};

// Runs one tick: at a row start it first takes the row to play (a jump request from `mailbox`,
// which wins, or the song's own next position; a pass that ends here may end the song), then the
// row step; on later ticks the tick step. Then moves the tick on. `mailbox` may be null.
TickResult NextTick(const SongModel& song, PlaybackState& playback, ControlMailbox* mailbox = nullptr);

void RowStep(const SongModel& song, PlaybackState& playback);
void TickStep(const SongModel& song, PlaybackState& playback);

// Clears the envelope block (envelope frames, points and slopes, auto-vibrato, released and the
// ended flags), the fields that always start over together.
void ClearEnvelopeBlock(ChannelState& channel);

// The finetune the playback gives `sample`: the model's until E5y changes it.
int8_t& FinetuneOf(PlaybackState& playback, const SampleHeader& sample);

}  // namespace quandrel
