#include "player/synth/voice_update.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "player/synth/voice.h"

namespace quandrel {

namespace {

// A quarter sine: entry i is 64 * sin(i * pi / 128), rounded.
constexpr std::array<uint8_t, 65> QuarterSine = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64,
};

// The note starts on the channel's voice, or, while that voice still sounds, on the other voice
// of the pair; the old one keeps playing at volume 0, so the mixer fades it out over a ramp.
void StartVoice(Voice* pair, Voice*& current, const SampleHeader& sample) {
  Voice& old = *current;
  Voice* voice = &old;
  if (old.sample != nullptr) {
    voice = &pair[(current - pair) ^ 1];
    // Every field before `sample`.
    voice->volume = old.volume;
    voice->panning = old.panning;
    voice->startOffset = old.startOffset;
    voice->targetRight = old.targetRight;
    voice->targetLeft = old.targetLeft;
    voice->position = old.position;
    voice->step = old.step;
    voice->rampTargets = old.rampTargets;
    voice->rampDeltaRight = old.rampDeltaRight;
    voice->rampDeltaLeft = old.rampDeltaLeft;
    old.volume = 0;
    old.targetRight = 0;
    old.targetLeft = 0;
    old.handedOver = 1;
    current = voice;
  }
  voice->sample = &sample;
  voice->position = static_cast<int32_t>(voice->startOffset);
  voice->startOffset = 0;
  voice->fraction = 0;
  voice->gainRight = 0;
  voice->gainLeft = 0;
  voice->rampFrames = 0;
  voice->backwards = 0;
  voice->handedOver = 0;
}

// Gains are linear in panning: centre gives half the volume on each side, rounded down.
void SetTargets(Voice& voice) {
  voice.targetRight = voice.volume * voice.panning / 255;
  voice.targetLeft = voice.volume * (255 - voice.panning) / 255;
}

void UpdateVolume(const VoiceChange& change, Voice& voice) {
  constexpr int64_t MaxLevel = 64 * 255 * 64;  // channel volume x 255 x global volume at full
  const int64_t level =
      std::clamp<int64_t>((int64_t{change.volume} + change.volumeDelta) * 255 * change.globalVolume, 0, MaxLevel);
  // level (2^20) x envelope (64) x fade-out (65536) / 2^35 is 127 at full: the voice volume
  // runs 0..127. The shift rounds down.
  voice.volume = static_cast<uint32_t>((level * change.envVolume * change.fadeoutVolume) >> 35);
  SetTargets(voice);
}

void UpdatePanning(const VoiceChange& change, Voice& voice) {
  const int64_t panning = change.panning;
  // The envelope's reach shrinks toward the edges: 4 at the centre, 0 within 32 of either side.
  const int64_t reach = (128 - std::abs(panning - 128)) >> 5;
  const int64_t final = std::clamp<int64_t>(panning + (int64_t{change.envPanning} - 32) * reach, 0, 255);
  voice.panning = static_cast<uint32_t>(final);
  SetTargets(voice);
}

}  // namespace

int32_t AutoVibratoWave(uint8_t type, uint8_t phase) {
  const int32_t p = phase;
  switch (type) {
    case 0: {
      const int32_t q = p & 127;
      const int32_t w = QuarterSine[static_cast<size_t>(q <= 64 ? q : 128 - q)];
      return p >= 128 ? -w : w;
    }
    case 1:
      return p < 128 ? 64 : -64;
    case 2:
      return (128 - ((p + 128) & 0xFF)) >> 1;
    default:
      return (128 - ((128 - p) & 0xFF)) >> 1;
  }
}

void ApplyVoiceChange(Voice* pair, Voice*& voice, const VoiceChange& change, const SampleHeader& sample) {
  if (change.changeFlags & StartNote) StartVoice(pair, voice, sample);
  Voice& current = *voice;
  if (change.changeFlags & VolumeChanged) UpdateVolume(change, current);
  if (change.changeFlags & PanningChanged) UpdatePanning(change, current);
  if (change.changeFlags & FrequencyChanged) current.step = change.step;
}

}  // namespace quandrel
