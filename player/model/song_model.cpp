#include "player/model/song_model.h"

namespace quandrel {

void ResetEmptySample(SongModel& song) {
  song.emptySample = SampleHeader{};
  song.emptySample.loopMode = LoopNone;
  for (int16_t& frame : song.emptyFrames) frame = 0;
  song.emptySample.frames = song.emptyFrames;
}

const SampleHeader& SampleForNote(const SongModel& song, const Instrument& instrument, uint32_t note) {
  // Checked before the lookup, since sampleMap has only 96 entries.
  if (note >= SampleMapNotes) return song.emptySample;
  const uint8_t slot = instrument.sampleMap[note];
  if (slot < SamplesPerInstrument && instrument.samples[slot]) return *instrument.samples[slot];
  return song.emptySample;
}

}  // namespace quandrel
