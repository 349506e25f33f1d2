// What a song tells of itself: its facts, its length, where it stands, its channels and cells.
#include <algorithm>
#include <cstring>

#include "library/song.h"
#include "player/replay/song_length.h"

using namespace quandrel;  // the engine's records, read by the calls below

extern "C" {

// Everything here comes from the loaded song, not from its playback, so seeking or rendering does
// not change the answer. Both pointers are checked before the record is cleared, so a refused call
// leaves it untouched.
int quandrel_get_info(const quandrel_song* song, quandrel_info* info) {
  if (!song || !info) return QUANDREL_ERROR_ARGUMENT;
  const SongModel& model = song->loaded.model;
  *info = {};
  // Capped one byte short of the field: the record was just zeroed, so the byte after the copy is
  // already the terminator. Trailing spaces go after the cut, so a title of "AB" and two spaces
  // has length 4, then 2.
  size_t length = std::min(std::strlen(song->loaded.title.text), sizeof info->title - 1);
  while (length > 0 && song->loaded.title.text[length - 1] == ' ') --length;
  std::memcpy(info->title, song->loaded.title.text, length);
  info->channels = model.channelCount;
  info->orders = model.songLength;
  info->patterns = model.patternSlotCount;
  info->instruments = model.instrumentCount;
  info->samples = model.sampleCount;
  info->restart_order = model.restartPosition;
  info->default_speed = model.defaultSpeed;
  info->default_bpm = model.defaultBpm;
  info->linear_periods = (model.flags & LinearFrequencyTable) != 0;
  // The cast below passes the engine's number straight through, so renumbering either of these two
  // parts on one side alone stops the build.
  static_assert(static_cast<int>(LoadPart::Header) == QUANDREL_CUT_HEADER &&
                static_cast<int>(LoadPart::SampleData) == QUANDREL_CUT_SAMPLES);
  info->cut_short = static_cast<int>(song->loaded.shortfall.part);
  info->cut_index = song->loaded.shortfall.index;
  return QUANDREL_OK;
}

// The song is not const because PassLength stores its measurement in it. With a frame limit set,
// that store is bypassed and each call runs the probe again.
int quandrel_get_length(quandrel_song* song, quandrel_length* length) {
  if (!song || !length) return QUANDREL_ERROR_ARGUMENT;
  const SongModel& model = song->loaded.model;
  const uint64_t budget = LengthProbeTicks(model);
  // For ever: one pass is what can be told.
  const SongEnd end{.passes = song->passes == 0 ? 1u : song->passes};
  // As far as the song will be rendered: its frame limit, or the hour.
  const int64_t limit = song->frameLimit ? static_cast<int64_t>(std::min<uint64_t>(song->frameLimit, INT64_MAX))
                                         : library::HourFrames(*song);
  // PassLength takes neither `end` nor `limit`; it works out the same two values itself, at least
  // one pass and the hour, so both branches must keep to the same rule.
  const SongLength measured =
      song->frameLimit == 0 ? library::PassLength(*song) : library::MeasureFromStart(*song, end, limit);
  *length = {};
  // Ticks left over mean the probe stopped at the frame limit, which still counts as known; only a
  // spent tick budget without an end does not.
  length->known = measured.ended || measured.ticks < budget;
  length->ends = measured.ended;
  length->frames = static_cast<uint64_t>(measured.frames);
  length->seconds = static_cast<double>(measured.frames) / song->playback.rate.framesPerSecond;
  length->loops = measured.loops;
  length->from_order = measured.passEnd.fromOrder;
  length->from_row = measured.passEnd.fromRow;
  length->to_order = measured.passEnd.toOrder;
  length->to_row = measured.passEnd.toRow;
  return QUANDREL_OK;
}

// Position, speed and volume are the engine's, which renders whole blocks and so may be ahead of
// the frames handed out. The frame count is of those handed out since the last fresh start, and a
// seek sets it back to 0.
int quandrel_get_status(const quandrel_song* song, quandrel_status* status) {
  if (!song || !status) return QUANDREL_ERROR_ARGUMENT;
  const PlaybackState& playback = song->playback;
  const SongModel& model = song->loaded.model;
  *status = {};
  status->order = static_cast<unsigned>(playback.orderPos);
  status->row = static_cast<unsigned>(playback.row);
  // A position outside 0 to 255 must not index the table; the pattern then reads as 0.
  status->pattern = playback.orderPos >= 0 && playback.orderPos < 256 ? model.orderTable[playback.orderPos] : 0;
  status->tick = static_cast<unsigned>(playback.tick);
  status->speed = static_cast<unsigned>(playback.speed);
  status->bpm = PlayedBpm(playback);
  status->passes_played = playback.passesPlayed;
  status->global_volume = static_cast<unsigned>(playback.globalVolume);
  status->channels_sounding = SoundingChannels(model, playback);
  status->frames_rendered = song->framesRendered;
  // NextBlock marks the song ended as soon as its last block is rendered. If that block holds 100
  // frames, the caller is told of the end only once all 100 are taken.
  status->ended = song->ended && song->pendingFrames == 0;
  return QUANDREL_OK;
}

unsigned quandrel_get_channel_levels(const quandrel_song* song, unsigned* levels, unsigned count) {
  if (!song || !levels) return 0;
  const uint32_t channels = std::min<uint32_t>(count, song->loaded.model.channelCount);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    uint32_t loudest = 0;
    // Each channel has two neighbouring voices; the louder one counts, not their sum, and a voice
    // without a sample counts as silent.
    for (const Voice& voice : {song->playback.voices[2 * channel], song->playback.voices[2 * channel + 1]}) {
      if (voice.sample && voice.volume > loudest) loudest = voice.volume;
    }
    // Adding 63, half the divisor, rounds to nearest: volume 127 gives 65535 and 64 gives 33026.
    levels[channel] = (loudest * 65535 + 63) / 127;
  }
  return channels;
}

// The 0 for a bad order looks the same as pattern 0, so callers check against the order count
// first.
unsigned quandrel_order_pattern(const quandrel_song* song, unsigned order) {
  if (!song || order >= song->loaded.model.songLength) return 0;
  return song->loaded.model.orderTable[order];
}

unsigned quandrel_pattern_rows(const quandrel_song* song, unsigned pattern) {
  if (!song || pattern >= song->loaded.model.patternSlotCount) return 0;
  return song->loaded.model.patternTable[pattern].rowCount;  // as the sequencer plays it
}

int quandrel_get_cell(const quandrel_song* song, unsigned pattern, unsigned row, unsigned channel,
                      quandrel_cell* cell) {
  // An unknown pattern has 0 rows, so the row test refuses it too, before the table is indexed
  // below.
  if (!song || !cell || channel >= song->loaded.model.channelCount || row >= quandrel_pattern_rows(song, pattern)) {
    return QUANDREL_ERROR_ARGUMENT;
  }
  const PatternSlot& slot = song->loaded.model.patternTable[pattern];
  *cell = {};
  // A slot may have rows but no stored cells; its cells read as empty, not as an error.
  if (!slot.cells) return QUANDREL_OK;
  // Cells lie row by row: with 4 channels, row 2 of channel 1 is cell 9.
  const Cell& stored = slot.cells[row * song->loaded.model.channelCount + channel];
  *cell = {stored.note, stored.instrument, stored.volume, stored.effect, stored.parameter};
  return QUANDREL_OK;
}

}  // extern "C"
