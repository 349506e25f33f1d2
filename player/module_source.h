// The byte stream a module is loaded from: a block of memory, a raw-data resource or a file.
// Each kind is a constant table of three operations that a source copies when it is set up;
// Seek is common to all. Reads report nothing: a read past the end delivers fewer bytes and the
// loader's own checks decide whether what arrived makes sense.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/process.h"

namespace quandrel {

struct ModuleSource;

struct ModuleSourceKind {
  void (*open)(ModuleSource& source);
  void (*read)(ModuleSource& source, uint8_t* destination, int32_t count);
  void (*close)(ModuleSource& source);
};

extern const ModuleSourceKind MemorySource;    // copies from the caller's block
extern const ModuleSourceKind ResourceSource;  // copies from a raw-data resource of a module
extern const ModuleSourceKind FileSource;      // reads a file through one cached 8192-byte chunk

struct ModuleSource {
  void (*open)(ModuleSource& source);
  void (*read)(ModuleSource& source, uint8_t* destination, int32_t count);
  void (*close)(ModuleSource& source);
  uint32_t size;        // bytes available; 0xFFFFFFFF for a file (no limit)
  int32_t position;     // offset of the next byte; may lie past size after a read that ran over
  const uint8_t* base;  // memory and resource kinds: the first byte
  // File kind: the chunk in fileCache (a multiple of 8192, valid while hasChunk) and the file.
  uint32_t cacheStart;
  bool hasChunk;
  platform::FileHandle fileHandle;
  uint8_t* fileCache;  // the FileChunkSize bytes of the mix buffer, free while a song loads
  // What Open works from: the resource's module and id, or the file's path.
  platform::ModuleHandle module;
  int resourceId;
  const char* path;
};

void SetUpMemorySource(ModuleSource& source, const uint8_t* data, uint32_t size);
void SetUpResourceSource(ModuleSource& source, platform::ModuleHandle module, int resourceId);
void SetUpFileSource(ModuleSource& source, const char* path);

enum class SeekMode : uint8_t { Absolute, Relative };

// Runs the kind's open: finds the resource or opens the file. A resource or file that is not
// there is not reported: a missing resource has size 0, and a missing file reads as zero bytes.
void Open(ModuleSource& source);

// Copies up to count bytes from position on and moves position on by count; 0 or less reads
// nothing. Memory and resource kinds leave the part of destination past the data as it was;
// the file kind delivers zero bytes for whatever the file does not give.
void Read(ModuleSource& source, void* destination, int32_t count);

// Moves position to offset, or by offset, when the target lies within 0..size; else does nothing.
void Seek(ModuleSource& source, int32_t offset, SeekMode mode);

void Close(ModuleSource& source);

}  // namespace quandrel
