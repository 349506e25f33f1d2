// The 32-bit accumulator to 16-bit output samples, with the output volume.
#pragma once

#include <cstdint>

#include "player/mix_buffer.h"

namespace quandrel {

// One accumulator value to an output sample: magnitude / 16320 rounded half up, clipped to
// 32767, scaled by outputVolume / 32768 (truncated), sign restored.
int16_t ConvertSample(int32_t accumulated, uint32_t outputVolume);

// A block's accumulator to little-endian output samples, each as ConvertSample gives it (by a
// faster form chosen for the volume and the CPU), and the sums of the left and right sample
// magnitudes.
void ConvertMixBlock(const int32_t (&mix)[2 * MixBufferFrames], uint32_t outputVolume, uint8_t* out, uint32_t& leftSum,
                     uint32_t& rightSum);

}  // namespace quandrel
