#include "player/source/source_kinds.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/raw_resources.h"
#include "player/mix_buffer.h"

namespace quandrel {
namespace {

constexpr uint32_t ChunkMask = ~(FileChunkSize - 1);

void OpenNothing(ModuleSource&) {}
void CloseNothing(ModuleSource&) {}

void OpenResource(ModuleSource& source) {
  const platform::RawResource resource =
      platform::FindRawResource(static_cast<platform::ModuleHandle>(source.module), source.resourceId);
  source.base = resource.data;
  source.size = resource.size;
  source.heldBytes = resource.size;
}

// Memory and resource kinds. Position counts on by the full request even when less was copied,
// so that after a read past the end nothing more is copied until a seek comes back. Position can
// only be negative after wrapping round 2^31; nothing lies there.
void ReadBlock(ModuleSource& source, uint8_t* destination, int32_t count) {
  const int64_t position = source.position;
  const int64_t n = position + count < int64_t{source.size} ? count : int64_t{source.size} - position;
  if (n <= 0 || position < 0) return;
  std::memcpy(destination, source.base + position, static_cast<size_t>(n));
  source.position = static_cast<int32_t>(static_cast<uint32_t>(source.position) + static_cast<uint32_t>(count));
}

void OpenFile(ModuleSource& source) {
  source.fileHandle = platform::OpenFileForReading(source.path);
  source.size = 0xFFFFFFFF;
  source.heldBytes = platform::FileLength(source.fileHandle);
  source.hasChunk = false;
}

void CloseFile(ModuleSource& source) {
  platform::CloseFile(source.fileHandle);
  source.fileHandle = platform::NoFile;
}

// Bytes the file does not give (past its end, unopened, a failed read) arrive as zeros.
void ReadFileOrZeros(const ModuleSource& source, uint32_t offset, uint8_t* destination, uint32_t count) {
  const uint32_t got = platform::ReadFileAt(source.fileHandle, offset, destination, count);
  std::memset(destination + got, 0, count - got);
}

// File kind: the loader's many small reads cost one file access per 8192-byte chunk; requests
// bypass the cache for every whole chunk below their end. File offsets are the position taken
// as unsigned 32-bit, as the file pointer takes them.
void ReadCached(ModuleSource& source, uint8_t* destination, int32_t count) {
  while (count > 0) {
    uint32_t position = static_cast<uint32_t>(source.position);
    if (source.hasChunk && position - source.cacheStart < FileChunkSize) {
      const uint32_t offset = position - source.cacheStart;
      const uint32_t k = std::min(static_cast<uint32_t>(count), FileChunkSize - offset);
      std::memcpy(destination, source.fileCache + offset, k);
      destination += k;
      position += k;
      count -= static_cast<int32_t>(k);
      source.position = static_cast<int32_t>(position);
      if (count == 0) return;
    }
    const uint64_t end = (uint64_t{position} + static_cast<uint32_t>(count)) & ChunkMask;
    if (end > position) {
      const uint32_t direct = static_cast<uint32_t>(end - position);
      ReadFileOrZeros(source, position, destination, direct);
      destination += direct;
      position += direct;
      count -= static_cast<int32_t>(direct);
      source.position = static_cast<int32_t>(position);
    }
    // Filled even when the request is done: a direct read that ends on a chunk boundary is
    // followed by the chunk that starts there.
    source.cacheStart = position & ChunkMask;
    source.hasChunk = true;
    ReadFileOrZeros(source, source.cacheStart, source.fileCache, FileChunkSize);
  }
}

void SetUp(ModuleSource& source, const ModuleSourceKind& kind) {
  source = ModuleSource{};
  source.open = kind.open;
  source.read = kind.read;
  source.close = kind.close;
  source.fileHandle = platform::NoFile;
}

}  // namespace

const ModuleSourceKind MemorySource{OpenNothing, ReadBlock, CloseNothing};
const ModuleSourceKind ResourceSource{OpenResource, ReadBlock, CloseNothing};
const ModuleSourceKind FileSource{OpenFile, ReadCached, CloseFile};

void SetUpMemorySource(ModuleSource& source, const uint8_t* data, uint32_t size) {
  SetUp(source, MemorySource);
  source.base = data;
  source.size = size;
  source.heldBytes = size;
}

void SetUpResourceSource(ModuleSource& source, platform::ModuleHandle module, int resourceId) {
  SetUp(source, ResourceSource);
  source.module = module;
  source.resourceId = resourceId;
}

void SetUpFileSource(ModuleSource& source, const char* path, uint8_t* cache) {
  SetUp(source, FileSource);
  source.path = path;
  source.fileCache = cache;
}

}  // namespace quandrel
