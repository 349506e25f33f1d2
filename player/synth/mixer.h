// The mixer: resamples every playing voice with linear interpolation and click-free volume ramps
// and adds it into a 32-bit stereo accumulator.
#pragma once

#include <cstdint>

#include "player/synth/output_rate.h"
#include "player/synth/voice.h"

namespace quandrel {

// Adds `frameCount` (at least 1) output frames of every playing voice into `out` (interleaved
// left, right; sums wrap modulo 2^32) and advances the voices by as many frames. A run never
// spans a tick boundary: voices change only between runs. `rate` gives the ramps' length and the
// step that replaces steps below 32 units.
//
// Each voice's sample must keep the loader's invariants: loopStart + loopLength <= length below
// 2^22, and length + 3 frames behind it. The mixer then reads no frame outside them.
void MixVoices(Voice* voices, uint32_t voiceCount, int32_t* out, uint32_t frameCount, const OutputRate& rate);

}  // namespace quandrel
