// What happens at a voice's loop boundary, and where a silent voice is after a run of frames.
#pragma once

#include <cstdint>

#include "player/loader/song_model.h"
#include "player/synth/mixer.h"
#include "player/synth/voice.h"

namespace quandrel::mixing {

// The voice's step, raised to MinimumStep first when it is below 32 units.
inline uint64_t StepOf(Voice& voice) {
  if (voice.step / 32 == 0) voice.step = MinimumStep;
  return voice.step;
}

// Boundary handling after a segment that reached the boundary: a forward loop wraps, a
// ping-pong loop turns, anything else stops the voice. Returns false when the voice stopped.
bool CrossBoundary(Voice& voice, const SampleHeader& sample);

// Moves a voice that plays toward the boundary of its loop (forward or ping-pong) on by `frames`
// output frames at once, to the position, fraction and direction that mixing them segment by
// segment leaves, however many loop crossings lie between: the cost is the same for every run.
// Returns false, and leaves the voice as it was, for any other voice (no loop, beyond its
// boundary, or moving forward past the loop end toward the sample's end); the segments do those.
bool SkipFrames(Voice& voice, const SampleHeader& sample, uint32_t frames);

}  // namespace quandrel::mixing
