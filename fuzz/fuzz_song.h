// What both fuzz targets share: the load of arbitrary bytes within a small memory ceiling, and
// the checks of what loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/loaded_song.h"

namespace fuzz {

// Bytes loaded through the memory source, with a ceiling far below a song's own: large blocks
// cost time under the sanitizers, and the failure path is the same.
bool LoadForFuzzing(quandrel::LoadedSong& song, const uint8_t* data, size_t size);

// Reads every frame and cell the later stages may read, so the sanitizer sees any block that is
// too small, and aborts unless the invariants they rely on hold.
uint32_t CheckModel(const quandrel::SongModel& song);

}  // namespace fuzz
