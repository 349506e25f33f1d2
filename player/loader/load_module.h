// Reads one module in the XM format from a byte source and builds the song model in one forward
// pass: song header, every stored pattern, then each instrument with its samples.
#pragma once

#include <cstdint>

#include "player/loader/song_allocator.h"
#include "player/loader/song_model.h"
#include "player/module_source.h"

namespace quandrel {

// Opens the source (the caller closes it) and loads the module into song and title, taking every
// block from allocator. Returns nonzero on success and 0 when the file holds one of the values
// that cannot be played or a block cannot be had; a failed load leaves a partly filled song that
// nothing may use, whose blocks go with the heap.
int LoadModule(Song& song, SongTitle& title, ModuleSource& source, const SongAllocator& allocator);

// Output frames per tick at 48000 frames per second: 120000 / bpm, and 120000 for bpm 0.
void SetTempo(Song& song, uint32_t bpm);

}  // namespace quandrel
