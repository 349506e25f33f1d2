/*
 * Loads arbitrary bytes under a 1 MiB ceiling, then walks the resulting model and aborts on a
 * broken invariant. The walk follows the model's tables by their own counts, so it belongs only
 * after a load that succeeded. What it reads is added into a returned sum, which a caller can
 * consume so that the reads are not optimised away.
 */
#include "fuzz/fuzz_song.h"

#include <cstdlib>

namespace fuzz {

using namespace quandrel;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

bool LoadForFuzzing(LoadedSong& song, const uint8_t* data, size_t size) {
  song.memoryCeiling = size_t{1} << 20;
  return song.LoadFromMemory(data, size);
}

uint32_t CheckModel(const SongModel& song) {
  uint32_t sum = 0;
  Require(song.channelCount >= 1 && song.channelCount <= MaxChannels);
  for (uint32_t i = 0; i < song.songLength; ++i) Require(song.orderTable[i] < song.patternSlotCount);
  for (uint32_t p = 0; p < song.patternSlotCount; ++p) {
    const PatternSlot& slot = song.patternTable[p];
    if (!slot.cells) continue;
    Require(slot.rowCount >= 1 && slot.rowCount <= MaxRowsWithCells);
    for (uint32_t n = 0; n < uint32_t{slot.rowCount} * song.channelCount; ++n) {
      Require(slot.cells[n].instrument <= song.instrumentCount);
      sum += slot.cells[n].note;
    }
  }
  const auto checkSample = [&](const SampleHeader& s) {
    // Once loopStart <= length holds, the subtraction cannot wrap, whereas loopStart + loopLength
    // could: length 10 with loopStart 4 allows a loop of at most 6.
    Require(s.length < SampleLengthLimit && s.loopStart <= s.length && s.loopLength <= s.length - s.loopStart);
    Require(s.loopMode == LoopNone ? s.loopStart == 0 && s.loopLength == s.length : s.loopLength > 0);
    Require(s.number <= song.sampleCount);
    sum += static_cast<uint16_t>(s.frames[s.length + SpareFrames - 1]);
  };
  checkSample(song.emptySample);
  // Record 0 is read even when the song has no instruments.
  const uint32_t records = song.instrumentCount ? song.instrumentCount : 1;
  for (uint32_t n = 0; n < records; ++n) {
    const Instrument& ins = song.instruments[n];
    for (const SampleHeader* sample : ins.samples) {
      if (sample) checkSample(*sample);
    }
    // Every point index a song may name reads a stored point.
    for (uint32_t p = 0; p <= EnvelopePoints; ++p) sum += ins.volumeEnvelope[p].value + ins.panningEnvelope[p].tick;
    sum += ins.volumeEnvelope[255].value;
  }
  return sum;
}

}  // namespace fuzz
