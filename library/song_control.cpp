// What the caller changes while a song plays: where it is, how loud.
#include <cmath>

#include "library/song.h"
#include "player/replay/sequencer.h"
#include "player/replay/song_length.h"
#include "player/volume_table.h"

extern "C" {

int quandrel_seek_order(quandrel_song* song, unsigned order) {
  if (!song || order >= song->loaded.model.songLength) return QUANDREL_ERROR_ARGUMENT;
  quandrel::library::StartAfresh(*song);
  // Taken at the first row start, before a row of the song's start is played.
  if (order > 0) quandrel::RequestJump(song->stream.control, order);
  song->startOrder = order;
  return QUANDREL_OK;
}

int quandrel_seek_time(quandrel_song* song, double seconds) {
  if (!song || !(seconds >= 0) || !std::isfinite(seconds)) return QUANDREL_ERROR_ARGUMENT;
  quandrel::library::StartAfresh(*song);
  const double frames = std::floor(seconds * song->playback.rate.framesPerSecond);
  const int64_t target = frames > static_cast<double>(INT64_MAX / 2) ? INT64_MAX / 2 : static_cast<int64_t>(frames);
  // Tick by tick without mixing, as the length probe runs; the tick the time falls in plays on
  // from there. A song that ends before it is left ended.
  const uint64_t budget = quandrel::LengthProbeTicks(song->loaded.model);
  song->startFrames = target;  // what is left of the song counts from here, even if nothing is
  int64_t reached = 0;
  for (uint64_t ticks = 0; ticks < budget; ++ticks) {
    if (quandrel::NextTick(song->loaded.model, song->playback, &song->stream.control) ==
        quandrel::TickResult::SongEnded) {
      song->ended = true;
      return QUANDREL_OK;
    }
    reached += song->playback.samplesPerTick;
    if (reached > target) {
      song->playback.tickSamplesLeft = static_cast<int32_t>(reached - target);
      return QUANDREL_OK;
    }
  }
  song->ended = true;  // the time lies past what the budget can reach
  return QUANDREL_OK;
}

int quandrel_set_volume_level(quandrel_song* song, unsigned level) {
  if (!song || level > quandrel::MaxVolumeLevel) return QUANDREL_ERROR_ARGUMENT;
  song->stream.control.outputVolume.store(quandrel::VolumeForLevel(level), std::memory_order_relaxed);
  return QUANDREL_OK;
}

int quandrel_set_channel_muted(quandrel_song* song, unsigned channel, int muted) {
  if (!song || channel >= song->loaded.model.channelCount) return QUANDREL_ERROR_ARGUMENT;
  const uint64_t bit = uint64_t{1} << channel;
  song->stream.mutedChannels = muted ? song->stream.mutedChannels | bit : song->stream.mutedChannels & ~bit;
  return QUANDREL_OK;
}

int quandrel_solo_channel(quandrel_song* song, unsigned channel) {
  if (!song || channel >= song->loaded.model.channelCount) return QUANDREL_ERROR_ARGUMENT;
  song->stream.mutedChannels = ~(uint64_t{1} << channel);
  return QUANDREL_OK;
}

int quandrel_unmute_all(quandrel_song* song) {
  if (!song) return QUANDREL_ERROR_ARGUMENT;
  song->stream.mutedChannels = 0;
  return QUANDREL_OK;
}

}  // extern "C"
