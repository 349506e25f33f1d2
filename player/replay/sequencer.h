// The sequencer: one tick of the song at a time. The row start reads one cell per channel and
// applies note, instrument, volume column, key-off, envelopes, fade-out and the row-start effect;
// later ticks run the continuing effects; every channel ends with the voice update.
#pragma once

#include "player/loader/song_model.h"

namespace quandrel {

enum class TickResult {
  Played,
  SongEnded,  // the order list is exhausted and the song is to stop there (stopAtEnd)
};

// Applies any pending order and row, runs the row step or the tick step, and moves the tick,
// row and order position on. Without `stopAtEnd` the song never ends.
TickResult NextTick(Song& song, bool stopAtEnd);

void RowStep(Song& song);
void TickStep(Song& song);

// Clears the envelope block (envelope frames, points and slopes, auto-vibrato, released and the
// ended flags), the fields that always start over together.
void ClearEnvelopeBlock(ChannelState& channel);

}  // namespace quandrel
