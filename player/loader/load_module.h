// Reads one module in the XM format from a byte source and builds the song model in one forward
// pass: song header, every stored pattern, then each instrument with its samples.
#pragma once

#include <cstdint>

#include "player/loader/song_allocator.h"
#include "player/model/song_model.h"
#include "player/source/module_source.h"

namespace quandrel {

// Why a load failed.
enum class LoadError : uint8_t {
  None,
  NoPatterns,           // the header's pattern count is 0
  BadSongLength,        // the song length is 0 or above 256
  BadChannelCount,      // the channel count is 0 or above 64
  BadPatternRows,       // a pattern with data has 0 or more than 256 rows
  BadSampleHeaderSize,  // an instrument's sample headers are declared longer than 40 bytes
  TooManySamples,       // an instrument declares more than 16 samples
  SampleTooLong,        // a sample of 4,194,304 frames or more
  OutOfMemory,          // a block could not be had, or the song would pass SongMemoryCeiling
};

// The reason in a few words, for messages ("the channel count is 0 or above 64").
const char* DescribeLoadError(LoadError error);

// Where a module cut short ran out of data: the first part of the file that the source could not
// deliver whole. Everything after it is missing too.
enum class LoadPart : uint8_t { None, Header, Pattern, Instrument, SampleData };

struct LoadShortfall {
  LoadPart part = LoadPart::None;
  uint16_t index = 0;  // the pattern or instrument, from 0
};

// Opens the source (the caller closes it) and loads the module into song and title, taking every
// block from allocator. Returns nonzero on success and 0 when the file holds one of the values
// that cannot be played or a block cannot be had (the reason goes to `error` when given); a
// failed load leaves a partly filled model that nothing may use, whose blocks go with the heap.
//
// A module cut short still loads, but it cannot claim memory for what it does not hold: a sample
// is cut to the data the source still holds, and a pattern whose data lies wholly past the end is
// stored without cells. `shortfall`, when given, says where the data ran out.
int LoadModule(SongModel& song, SongTitle& title, ModuleSource& source, const SongAllocator& allocator,
               LoadError* error = nullptr, LoadShortfall* shortfall = nullptr);

}  // namespace quandrel
