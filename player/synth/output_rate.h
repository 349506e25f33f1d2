// What the output rate changes in the engine: the tick length, the step a frequency gives, the
// length of a volume ramp and the step of a voice without a frequency. Each is an integer form
// that gives the engine's constants at 48000 frames a second, so that rate renders the same bytes
// it always did.
#pragma once

#include <cstdint>

namespace quandrel {

inline constexpr uint32_t LowestFrameRate = 8000;
inline constexpr uint32_t HighestFrameRate = 192000;

struct OutputRate {
  uint32_t framesPerSecond;
  uint32_t rampFrames;   // 128 at 48000: a ramp lasts 8/3 ms at any rate, rounded to the frame
  uint64_t minimumStep;  // 0x369D00 at 48000: about 40 Hz, for steps below 32 units
};

// `framesPerSecond` from LowestFrameRate to HighestFrameRate.
constexpr OutputRate OutputRateOf(uint32_t framesPerSecond) {
  return {framesPerSecond, (128 * framesPerSecond + 24000) / 48000, uint64_t{0x369D00} * 48000 / framesPerSecond};
}

inline constexpr OutputRate StandardRate = OutputRateOf(48000);
static_assert(StandardRate.rampFrames == 128 && StandardRate.minimumStep == 0x369D00);
static_assert(OutputRateOf(HighestFrameRate).rampFrames == 512, "ramp counts fit 16 bits");

}  // namespace quandrel
