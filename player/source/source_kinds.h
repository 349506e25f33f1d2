// The three kinds of module source: a block of memory, a raw-data resource of a module, and a
// file read through one cached 8192-byte chunk (the bytes of the mix buffer, free while a song
// loads, so only one file source may be read at a time).
#pragma once

#include <cstdint>

#include "platform/process.h"
#include "player/source/module_source.h"

namespace quandrel {

extern const ModuleSourceKind MemorySource;    // copies from the caller's block
extern const ModuleSourceKind ResourceSource;  // copies from a raw-data resource of a module
extern const ModuleSourceKind FileSource;      // reads a file through one cached 8192-byte chunk

void SetUpMemorySource(ModuleSource& source, const uint8_t* data, uint32_t size);
void SetUpResourceSource(ModuleSource& source, platform::ModuleHandle module, int resourceId);
void SetUpFileSource(ModuleSource& source, const char* path);

}  // namespace quandrel
