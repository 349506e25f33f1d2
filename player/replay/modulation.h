// The modulation routines that the row start and the later ticks share: the vibrato and tremolo
// waveforms, one vibrato, tremolo, tone-portamento and tremor step.
#pragma once

#include <array>
#include <cstdint>

#include "player/replay/channel_state.h"

namespace quandrel {

// 127 * sin(pi * i / 32), rounded: the first half of the sine; the second half is its negation.
inline constexpr std::array<uint8_t, 32> SineTable = {0,   12,  25,  37,  49,  60,  71,  81,  90,  98,  106,
                                                      112, 117, 122, 125, 126, 127, 126, 125, 122, 117, 112,
                                                      106, 98,  90,  81,  71,  60,  49,  37,  25,  12};

inline constexpr uint32_t WaveformPhases = 64;

struct WaveformResult {
  int32_t value;      // waveform value at the entry phase, times depth, divided by 32 rounding down
  uint8_t nextPhase;  // (phase + speed) mod 64
};

// Waveforms 0 sine, 1 ramp down, 2 and 3 square. Only the low two bits of the waveform and the
// low six bits of the phase are used, so any stored value stays within the tables.
WaveformResult WaveformValue(uint8_t phase, uint8_t speed, int8_t depth, uint8_t waveform);

// The waveform's value at a phase, -127..127, before the depth is applied.
int32_t WaveformAt(uint8_t phase, uint8_t waveform);

void VibratoStep(ChannelState& channel);
void TremoloStep(ChannelState& channel);
void TonePortaStep(ChannelState& channel);
void TremorStep(ChannelState& channel);

}  // namespace quandrel
