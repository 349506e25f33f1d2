#include "player/replay/modulation.h"

#include <cstdlib>

namespace quandrel {

namespace {

constexpr uint8_t PhaseMask = WaveformPhases - 1;
constexpr uint8_t HalfCycle = WaveformPhases / 2;
constexpr int32_t WaveformPeak = 127;

// Waveform 1, ramp down: +127 at phase 0, falling in equal steps (254 / 63, truncated) to -127
// at phase 63. Positive over the first half of the cycle and negative over the second, like the
// sine and the square, and over the same -127..127.
constexpr int32_t RampValue(uint8_t phase) { return WaveformPeak - (2 * WaveformPeak * phase) / PhaseMask; }
static_assert(RampValue(0) == 127 && RampValue(31) == 3 && RampValue(32) == -2 && RampValue(63) == -127);

}  // namespace

int32_t WaveformAt(uint8_t phase, uint8_t waveform) {
  const uint8_t p = phase & PhaseMask;
  switch (waveform & 3) {
    case 0: {
      const int32_t s = SineTable[p % HalfCycle];
      return p < HalfCycle ? s : -s;
    }
    case 1:
      return RampValue(p);
    default:  // 2 and 3: square
      return p < HalfCycle ? WaveformPeak : -WaveformPeak;
  }
}

WaveformResult WaveformValue(uint8_t phase, uint8_t speed, int8_t depth, uint8_t waveform) {
  const int32_t w = WaveformAt(phase, waveform);
  // Arithmetic shift: the division by 32 rounds toward minus infinity.
  const int32_t value = (w * depth) >> 5;
  return {value, static_cast<uint8_t>((phase + speed) & PhaseMask)};
}

void VibratoStep(ChannelState& channel) {
  const WaveformResult r =
      WaveformValue(channel.vibratoPos, channel.vibratoSpeed, channel.vibratoDepth, channel.waveControl & 0x03);
  channel.vibratoPos = r.nextPhase;
  channel.periodDelta = r.value >> 1;
  channel.changeFlags |= FrequencyChanged;
}

void TremoloStep(ChannelState& channel) {
  const WaveformResult r = WaveformValue(channel.tremoloPos, channel.tremoloSpeed, channel.tremoloDepth,
                                         static_cast<uint8_t>(channel.waveControl >> 4) & 0x03);
  channel.tremoloPos = r.nextPhase;
  channel.volumeDelta = r.value;
  channel.changeFlags |= VolumeChanged;
}

void TonePortaStep(ChannelState& channel) {
  channel.changeFlags |= FrequencyChanged;
  const int64_t step = int64_t{4} * channel.tonePortaSpeed;
  // 64 bits: a period slid far by 2xx must not overflow the distance.
  const int64_t distance = int64_t{channel.portaTarget} - channel.period;
  if (std::llabs(distance) <= step) {
    channel.period = channel.portaTarget;
  } else {
    channel.period += static_cast<int32_t>(distance > 0 ? step : -step);
  }
}

void TremorStep(ChannelState& channel) {
  channel.changeFlags |= VolumeChanged;
  // Unsigned 8-bit throughout, the counter included.
  const uint8_t count = channel.tremorCount;
  const uint8_t cycleEnd = static_cast<uint8_t>(channel.tremorOn + channel.tremorOff);
  if (count > channel.tremorOn) channel.volumeDelta = SubtractWrapping(0, channel.volume);
  channel.tremorCount = count > cycleEnd ? uint8_t{0} : static_cast<uint8_t>(count + 1);
}

}  // namespace quandrel
