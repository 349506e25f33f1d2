// The byte stream a module is loaded from, as the loader sees it: a position, a size, and the
// three operations of its kind (open, read, close), which the kind copies in when it is set up;
// Seek is common to all. Reads report nothing: a read past the end delivers fewer bytes and the
// loader's own checks decide whether what arrived makes sense. The kinds themselves (memory,
// resource, file) are in source_kinds.h; nothing here reaches the operating system.
#pragma once

#include <cstdint>

namespace quandrel {

struct ModuleSource;

struct ModuleSourceKind {
  void (*open)(ModuleSource& source);
  void (*read)(ModuleSource& source, uint8_t* destination, int32_t count);
  void (*close)(ModuleSource& source);
};

struct ModuleSource {
  void (*open)(ModuleSource& source);
  void (*read)(ModuleSource& source, uint8_t* destination, int32_t count);
  void (*close)(ModuleSource& source);
  uint32_t size;        // bytes available; 0xFFFFFFFF for a file (no limit)
  int32_t position;     // offset of the next byte; may lie past size after a read that ran over
  const uint8_t* base;  // memory and resource kinds: the first byte
  // Bytes the origin really holds, once open: the block's size, or the file's length. A module
  // cut short cannot deliver more, which bounds what its headers may claim.
  uint32_t heldBytes;
  // File kind: the chunk in fileCache (a multiple of 8192, valid while hasChunk) and the file.
  uint32_t cacheStart;
  bool hasChunk;
  intptr_t fileHandle;  // the platform's file handle
  uint8_t* fileCache;   // the FileChunkSize bytes of the mix buffer, free while a song loads
  // What Open works from: the resource's module and id, or the file's path.
  void* module;  // the platform's module handle
  int resourceId;
  const char* path;
};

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

// The bytes the origin still holds from position on (0 once a read has run past them).
uint32_t BytesLeft(const ModuleSource& source);

}  // namespace quandrel
