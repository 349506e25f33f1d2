// The mixer written the plain way: one output frame at a time, with the boundary and the ramp
// tested on every frame and ping-pong turns made one by one. Slower, but easy to check against
// the voice rules; tests compare the real mixer with it and the benchmark measures both.
#pragma once

#include <cstdint>

#include "player/synth/output_rate.h"
#include "player/synth/voice.h"

namespace quandrel::testing {

void MixVoicesFrameByFrame(Voice* voices, uint32_t voiceCount, int32_t* out, uint32_t frameCount,
                           const OutputRate& rate);

}  // namespace quandrel::testing
