#include "player/replay/playback_state.h"

#include <algorithm>
#include <cstring>

namespace quandrel {

void SetTempo(PlaybackState& playback, uint32_t bpm) {
  // In 64 bits, so that no tempo's 2 x bpm wraps; the quotient is at most 5 x 192000 / 2. A tick
  // has at least a frame, as at 48000 frames a second for any 16-bit tempo.
  const uint64_t beats = std::max(bpm, 1u);
  const uint64_t frames = uint64_t{playback.rate.framesPerSecond} * 5 / (2 * beats);
  playback.samplesPerTick = static_cast<int32_t>(std::max<uint64_t>(frames, 1));
  playback.bpm = bpm;
}

void StartSong(const SongModel& song, PlaybackState& playback, SongEnd end) {
  playback.tickSamplesLeft = 0;
  playback.globalVolume = 64;
  playback.tick = 0;
  playback.speed = song.defaultSpeed;
  // The first tick starts order position 0, row 0.
  playback.orderPos = 0;
  playback.row = 0;
  playback.patternDelayTicks = 0;
  playback.pendingOrder = 0;
  playback.pendingRow = 0;
  SetTempo(playback, song.defaultBpm);
  playback.globalVolumeSlideSpeed = song.globalVolumeSlideSpeed;

  playback.end = end;
  playback.passesPlayed = 0;
  playback.restartPending = false;
  playback.playedOrders.fill(0);
  playback.lastPassEnd = PassEnd{};

  std::memset(static_cast<void*>(playback.channels), 0, sizeof playback.channels);
  std::memset(static_cast<void*>(playback.voices), 0, sizeof playback.voices);
  for (uint32_t c = 0; c < MaxChannels; ++c) {
    playback.channels[c].voice = &playback.voices[2 * c];
    playback.voices[2 * c].step = uint64_t{1} << 32;  // 1.0 in 32.32
  }

  std::memset(playback.finetunes, 0, sizeof playback.finetunes);
  const uint32_t records = std::max<uint32_t>(song.instrumentCount, 1);
  for (uint32_t i = 0; i < records; ++i) {
    for (const SampleHeader* sample : song.instruments[i].samples) {
      if (sample) playback.finetunes[sample->number] = sample->finetune;
    }
  }
}

}  // namespace quandrel
