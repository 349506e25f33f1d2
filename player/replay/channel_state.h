// The replay engine's memory of one song channel from tick to tick, and the change flags that
// hand each tick's result to the voice update.
#pragma once

#include <cstdint>

#include "player/synth/voice.h"
#include "player/synth/voice_update.h"  // the changeFlags bits

namespace quandrel {

// Channel volume, panning and period are unclamped signed 32-bit values: effects add to them in
// two's complement, wrapping as 32-bit sums do, never as undefined signed overflow.
constexpr int32_t AddWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t SubtractWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

struct ChannelState {
  uint8_t note;         // latched note 0..95
  uint8_t changeFlags;  // FrequencyChanged | VolumeChanged | PanningChanged | StartNote
  uint8_t instrument;   // latched instrument index 0..127
  Voice* voice;         // the voice of the channel's pair that plays its current note
  int32_t period;
  int32_t volume;       // nominally 0..64, not clamped by effects
  int32_t volumeDelta;  // this tick only
  int32_t periodDelta;  // this tick only
  int32_t panning;      // nominally 0..255

  // The envelope block, volEnvFrame through panEnvEnded: always cleared as one unit.
  int32_t volEnvFrame;
  int32_t volEnvPoint;
  int32_t volEnvSlope;  // 16.16
  int32_t panEnvFrame;
  int32_t panEnvPoint;
  int32_t panEnvSlope;  // 16.16
  int32_t autoVibratoSweep;
  int32_t autoVibratoPos;
  uint8_t released;
  uint8_t volEnvEnded;
  uint8_t panEnvEnded;

  int32_t volEnvValue;    // 16.16
  int32_t envVolume;      // 0..64
  int32_t fadeoutVolume;  // 65536 down to 0
  int32_t panEnvValue;    // 16.16
  int32_t envPanning;     // 0..64, 32 neutral
  int32_t notePeriod;
  int32_t sampleOffset;  // frames
  int32_t portaTarget;
  uint8_t loopCount;
  int32_t loopRow;
  int16_t realNote;  // note + relativeNote, -128..222
  uint8_t lastEffect;
  uint8_t portaSpeed;
  uint8_t xfinePortaDownSpeed;
  uint8_t xfinePortaUpSpeed;
  uint8_t volumeSlideSpeed;
  uint8_t panningSlideSpeed;
  uint8_t retrigVolumeCode;
  uint8_t retrigInterval;
  uint8_t tonePortaSpeed;
  uint8_t vibratoPos;
  uint8_t vibratoSpeed;
  int8_t vibratoDepth;
  uint8_t tremoloPos;
  uint8_t tremoloSpeed;
  int8_t tremoloDepth;
  uint8_t tremorCount;
  uint8_t tremorOn;
  uint8_t tremorOff;
  uint8_t waveControl;  // low nibble E4y (vibrato), high nibble E7y (tremolo)
  int8_t fineVolumeSlide;
  uint8_t finePortaUpSpeed;
  uint8_t finePortaDownSpeed;

  // The voice's step as last worked out, and the period and offset it was worked out for: the
  // auto-vibrato asks for the frequency every tick, the period seldom changes. The song's table
  // and the output rate, the step's other inputs, hold for a playback; StartSong clears it.
  uint8_t stepKnown;
  int32_t stepPeriod;
  int32_t stepPeriodDelta;
  uint64_t step;
};

}  // namespace quandrel
