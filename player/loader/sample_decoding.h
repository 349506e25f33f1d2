// Turns an instrument's sample headers and sample data into SampleHeader blocks with 16-bit
// frames, clamped loops and a guard frame. The file stores all sample headers of an instrument
// before all of its data, hence two passes.
#pragma once

#include <cstdint>

#include "player/loader/song_allocator.h"
#include "player/loader/song_model.h"
#include "player/module_source.h"

namespace quandrel {

inline constexpr uint32_t SampleHeaderBufferSize = 40;  // the most of a sample header that is read

// Header pass: reads sampleCount (1..16) headers of headerSize (at most 40) bytes each into
// headerBuffer, which keeps what earlier headers left past a short one, and allocates each sample
// into its slot of instrument.samples. Returns 0 when a sample is too long or a block cannot be had.
int ReadSampleHeaders(ModuleSource& source, const SongAllocator& allocator, Instrument& instrument,
                      uint32_t sampleCount, uint32_t headerSize, uint8_t (&headerBuffer)[SampleHeaderBufferSize]);

// Data pass: reads and decodes the frames of the instrument's first sampleCount samples, in order.
void ReadSampleData(ModuleSource& source, Instrument& instrument, uint32_t sampleCount);

}  // namespace quandrel
