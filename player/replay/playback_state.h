// What playing a song changes: the position, the tick, speed, tempo and global volume, the channel
// states and their voices, and the finetunes that E5y sets. The rendering thread alone writes it;
// the model it plays stays untouched, so two playbacks may share one model.
#pragma once

#include <array>
#include <cstdint>

#include "player/model/song_model.h"
#include "player/replay/channel_state.h"
#include "player/synth/output_rate.h"
#include "player/synth/voice.h"

namespace quandrel {

// When a song ends. Without either rule it plays for ever.
struct SongEnd {
  // At the first ordinary advance past the last order position: the song ends at the start of
  // its last row (the player's StopAtEnd).
  bool atOrderListEnd = false;
  // After this many passes (0: no limit). A pass ends at the row start that goes back to an order
  // position already played in it (by Bxx, a pattern break, or the restart after the last order
  // position); the next row is then the first of the next pass.
  uint32_t passes = 0;
};

// Where a pass ended: the last row played, and the row that would have come next.
struct PassEnd {
  int32_t fromOrder = -1;
  int32_t fromRow = -1;
  int32_t toOrder = -1;
  int32_t toRow = -1;
  bool restarted = false;  // by the advance past the last order position, not by a jump
};

struct PlaybackState {
  PlaybackState() = default;
  PlaybackState(const PlaybackState&) = delete;  // channels point at their own voices
  PlaybackState& operator=(const PlaybackState&) = delete;

  int32_t tickSamplesLeft;
  int32_t globalVolume;
  int32_t tick;
  int32_t speed;
  int32_t orderPos;
  int32_t row;
  int32_t patternDelayTicks;
  // Where the next row start goes, as the song's own effects and the row advance chose it;
  // -1 means none (the row advance decides). Requests from other threads come through the
  // ControlMailbox instead.
  int32_t pendingOrder;
  int32_t pendingRow;
  int32_t samplesPerTick;
  uint32_t bpm;  // as last set
  uint8_t globalVolumeSlideSpeed;
  OutputRate rate = StandardRate;  // what it renders at; StartSong keeps it

  SongEnd end;
  uint32_t passesPlayed;
  bool restartPending;                   // pendingOrder is the restart after the last position
  std::array<uint32_t, 8> playedOrders;  // the order positions entered in this pass, one bit each
  PassEnd lastPassEnd;

  ChannelState channels[MaxChannels];
  Voice voices[2 * MaxChannels];  // channel c owns voices 2c and 2c + 1
  // The finetune each sample plays with, by SampleHeader::number: the model's, until E5y sets
  // one for every later note of that sample.
  int8_t finetunes[MaxSamples + 1];
};

// Output frames per tick: 2.5 seconds / bpm, rounded down (120000 / bpm at 48000 frames a
// second), at least 1; bpm 0 counts as 1.
void SetTempo(PlaybackState& playback, uint32_t bpm);

// The BPM as played: bpm 0 plays as 1.
inline uint32_t PlayedBpm(const PlaybackState& playback) { return playback.bpm > 0 ? playback.bpm : 1; }

// Sets up a playback of `song` from its start: order position 0, row 0, the song's speed, tempo
// and global volume, every channel and voice cleared, the model's finetunes.
void StartSong(const SongModel& song, PlaybackState& playback, SongEnd end = {});

}  // namespace quandrel
