// Turns an instrument's sample headers and sample data into SampleHeader blocks with 16-bit
// frames, clamped loops and a guard frame. The file stores all sample headers of an instrument
// before all of its data, hence two passes.
#pragma once

#include <cstdint>

#include "player/loader/record_bytes.h"
#include "player/loader/song_allocator.h"
#include "player/model/song_model.h"
#include "player/source/module_source.h"

namespace quandrel {

// The most of a sample header that is read.
using SampleHeaderBuffer = RecordBytes<40>;

enum class SampleLoad { Loaded, CutShort, TooLong, OutOfMemory };

// Header pass: reads sampleCount (1..16) headers of headerSize (at most 40) bytes each into
// headerBuffer, which keeps what earlier headers left past a short one, and allocates each sample
// into its slot of instrument.samples. A sample whose data the source no longer holds in full is
// cut to what it holds (a module cut short claims no memory for data it lacks), and CutShort says
// so. TooLong when a sample declares 4,194,304 frames or more.
SampleLoad ReadSampleHeaders(ModuleSource& source, SongAllocator& allocator, Instrument& instrument,
                             uint32_t sampleCount, uint32_t headerSize, SampleHeaderBuffer& headerBuffer);

// Data pass: reads and decodes the frames of the instrument's first sampleCount samples, in order.
void ReadSampleData(ModuleSource& source, Instrument& instrument, uint32_t sampleCount);

}  // namespace quandrel
