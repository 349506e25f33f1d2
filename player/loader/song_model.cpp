/*
 * Resolves a note on an instrument to the sample it plays, falling back to one shared empty sample
 * so that callers get no nullptr.
 */
#include "player/loader/song_model.h"

namespace quandrel {
namespace {

int16_t emptyFrames[SpareFrames];

}  // namespace

SampleHeader EmptySample{0, 0, 0, 0, 0, 0, 0, 0, 0, LoopNone, emptyFrames};

SampleHeader* SampleForNote(const Instrument& instrument, uint32_t note) {
  if (note >= SampleMapNotes) return &EmptySample;
  const uint8_t slot = instrument.sampleMap[note];
  if (slot < SamplesPerInstrument && instrument.samples[slot]) return instrument.samples[slot];
  return &EmptySample;
}

}  // namespace quandrel
