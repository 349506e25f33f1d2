// The three kinds of module source: a block of memory, a raw-data resource of a module, and a
// file read through one cached chunk of FileChunkSize bytes that the caller lends it (the player
// lends the bytes of its mix buffer, free while a song loads).
#pragma once

#include <cstdint>

#include "platform/process.h"
#include "player/source/module_source.h"

namespace quandrel {

extern const ModuleSourceKind MemorySource;    // copies from the caller's block
extern const ModuleSourceKind ResourceSource;  // copies from a raw-data resource of a module
extern const ModuleSourceKind FileSource;      // reads a file through one cached chunk

void SetUpMemorySource(ModuleSource& source, const uint8_t* data, uint32_t size);
void SetUpResourceSource(ModuleSource& source, platform::ModuleHandle module, int resourceId);
// `cache`: FileChunkSize bytes that no one else uses while the source is read.
void SetUpFileSource(ModuleSource& source, const char* path, uint8_t* cache);

}  // namespace quandrel
