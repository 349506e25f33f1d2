// What a quandrel_song handle holds: everything one song needs, so that songs share nothing and
// any number of them may play at once on any threads.
#pragma once

#include <cstdint>
#include <optional>

#include "include/quandrel/quandrel.h"
#include "player/loaded_song.h"
#include "player/output_stream.h"
#include "player/replay/playback_state.h"
#include "player/replay/song_length.h"

struct quandrel_song {
  quandrel::LoadedSong loaded;
  quandrel::PlaybackState playback;
  quandrel::OutputStream stream;  // RenderBlock renders into its ring, one block at a time
  alignas(64) int32_t mix[2 * quandrel::BlockFrames];
  uint8_t lastBlock[quandrel::BlockBytes];  // the frames of the block the song ends in

  uint32_t passes = 1;  // 0: for ever

  // The frames of the last block rendered that are not handed out yet.
  const uint8_t* pending = nullptr;
  uint32_t pendingFrames = 0;
  uint64_t framesRendered = 0;
  uint64_t blocksRendered = 0;
  uint64_t blockLimit = 0;  // Bound's, worked out at the first block rendered after a change
  bool bounded = false;
  // One pass's length up to the hour, as Bound measures it; kept until the song, its passes or
  // its frame limit change, so that a caller who asked for the length pays for one probe.
  std::optional<quandrel::SongLength> passLength;
  uint64_t frameLimit = 0;  // the caller's; 0 for none
  // Where the last seek started the song: an order position, or a number of frames in.
  uint32_t startOrder = 0;
  int64_t startFrames = 0;
  bool ended = false;
  const quandrel::TickObserver* observer = nullptr;
};

namespace quandrel::library {

// A pass is never rendered longer than an hour, as quandrel-render's default pass.
inline int64_t HourFrames(const quandrel_song& song) { return int64_t{3600} * song.playback.rate.framesPerSecond; }

// The song from its start, with the bounds of its passes.
void StartAfresh(quandrel_song& song);

// The most blocks the song renders for its passes, counted from its start: an hour, or where the
// length probe's tick budget runs out; no bound when it plays for ever or the caller set one. The
// probe runs when the first block is rendered, so that opening a song costs no more than its load.
void Bound(quandrel_song& song);

// The song's length from where it starts (its start, or the last seek's place), up to
// `frameLimit` frames from there, within the length probe's budget of ticks.
SongLength MeasureFromStart(const quandrel_song& song, SongEnd end, int64_t frameLimit);

// MeasureFromStart for the song's passes (at least one) up to the hour, measured once until a
// change.
const SongLength& PassLength(quandrel_song& song);

// For the tools' tracing alone (not part of the C interface): told after every tick.
void SetTickObserver(quandrel_song& song, const TickObserver* observer);

}  // namespace quandrel::library
