// What an effect handler works on while the sequencer processes one channel in one tick.
#pragma once

#include <cstdint>

#include "player/model/song_model.h"
#include "player/replay/playback_state.h"

namespace quandrel {

// Kept by the row step for the whole row.
struct RowContext {
  bool jumpSet = false;  // a position jump (Bxx) ran in this row
};

struct ChannelContext {
  const SongModel& song;
  PlaybackState& playback;
  ChannelState& channel;
  const Instrument& instrument;  // from the latched instrument
  const SampleHeader& sample;    // from the latched note
  int8_t& finetune;              // the sample's finetune in this playback, which E5y sets
  const Cell& cell;              // the channel's cell of the current row
  RowContext& row;
  bool tonePortamento = false;  // the cell holds a tone portamento (3xx, 5xy or volume column F0..FF)
  // The channel as it was before the cell was applied, for the note delay.
  int32_t periodBefore = 0;
  int32_t volumeBefore = 0;
  int32_t panningBefore = 0;
};

inline uint8_t HighNibble(uint8_t parameter) { return static_cast<uint8_t>(parameter >> 4); }
inline uint8_t LowNibble(uint8_t parameter) { return static_cast<uint8_t>(parameter & 0x0F); }

}  // namespace quandrel
