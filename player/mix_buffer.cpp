/*
 * Holds the static storage for the accumulator: 2048 int32_t, 8192 bytes.
 */
#include "player/mix_buffer.h"

namespace quandrel {

int32_t mixBuffer[2 * MixBufferFrames];

}  // namespace quandrel
