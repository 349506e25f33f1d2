// The mixer's record of one sounding sample. Each song channel owns a pair of voices (entries 2c
// and 2c + 1 of the song's voice array): a new note starts on the other voice of the pair while
// the old one fades out.
#pragma once

#include <cstdint>

namespace quandrel {

struct SampleHeader;

// Field order matters: at a hand-over the voice update copies every field before `sample` into
// the other voice of the pair.
struct Voice {
  uint32_t volume;       // 0..127; cleared on the old voice at a hand-over
  uint32_t panning;      // 0 full left .. 255 full right
  uint32_t startOffset;  // frame at which the next note start begins; consumed at note start
  uint32_t targetRight;  // gain targets 0..127
  uint32_t targetLeft;
  int32_t position;        // whole frames; -1 briefly after a backward ping-pong pass over frame 0
  uint64_t step;           // frames per output frame, 32.32
  uint32_t rampTargets;    // targetLeft * 65536 + targetRight that the current ramp was set up for
  int32_t rampDeltaRight;  // gain change per output frame while a ramp runs
  int32_t rampDeltaLeft;
  const SampleHeader* sample;  // nullptr: idle, skipped by the mixer
  uint32_t fraction;           // 2^-32 frame units
  int32_t gainRight;           // 1/128 units: targetRight * 128 when settled
  int32_t gainLeft;
  uint16_t rampFrames;  // output frames left in the current ramp, 0..512
  // The ramp's last frames on a side, from where its delta is one unit more, so that a ramp of
  // any length ends where the 48000 Hz ramp of 128 frames does; 0 at that rate.
  uint16_t rampTailRight;
  uint16_t rampTailLeft;
  uint16_t rampPhaseEnd;  // rampFrames where the deltas next change: the larger tail still ahead, or 0
  uint8_t backwards;      // 1 while a ping-pong loop plays backward
  // 1 once a note start moved the channel to the other voice of the pair: nothing reads this
  // voice's position again (a note start that takes it sets every field it plays by), so once
  // its fade is over the mixer stops it instead of moving it on.
  uint8_t handedOver;
};

// Heard: a sample plays, and the mixer's gain or the gain it ramps to is above 0 on a side.
inline bool Audible(const Voice& voice) {
  return voice.sample != nullptr && (static_cast<uint32_t>(voice.gainLeft) | static_cast<uint32_t>(voice.gainRight) |
                                     voice.targetLeft | voice.targetRight) != 0;
}

}  // namespace quandrel
