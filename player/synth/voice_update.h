// Turns one tick's musical result for a channel into the state of the voice that sounds it: a
// note start (handing a sounding voice over to the other voice of the pair), volume, panning and
// step.
#pragma once

#include <cstdint>

#include "player/model/song_model.h"
#include "player/synth/voice.h"

namespace quandrel {

// changeFlags bits: what a tick asks of the voice.
inline constexpr uint8_t FrequencyChanged = 1;
inline constexpr uint8_t VolumeChanged = 2;
inline constexpr uint8_t PanningChanged = 4;
inline constexpr uint8_t StartNote = 8;

// What one tick asks of a channel's voice. Volumes and panning come unclamped, as effects and
// envelopes left them; the update clamps their combination.
struct VoiceChange {
  uint8_t changeFlags;
  uint64_t step;   // frames per output frame, 32.32, for FrequencyChanged
  int32_t volume;  // channel volume, nominally 0..64
  int32_t volumeDelta;
  int32_t globalVolume;   // nominally 0..64
  int32_t envVolume;      // 0..64
  int32_t fadeoutVolume;  // 0..65536
  int32_t panning;        // nominally 0..255
  int32_t envPanning;     // 0..64, 32 neutral
};

// Applies the change to `voice`, one of the pair `pair[0]`, `pair[1]`. A note start begins on
// `voice`, or, while that still sounds, on the other voice of the pair, which `voice` then names;
// the old one keeps playing at volume 0, so the mixer fades it out over a ramp. `sample` is the
// sample the note plays.
void ApplyVoiceChange(Voice* pair, Voice*& voice, const VoiceChange& change, const SampleHeader& sample);

// The auto-vibrato waveform value -64..64 at phase 0..255 for vibrato type 0 (sine), 1 (square),
// 2 (ramp down) and 3 or more (ramp up).
int32_t AutoVibratoWave(uint8_t type, uint8_t phase);

}  // namespace quandrel
