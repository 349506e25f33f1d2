// Where every block of a song comes from: the song's private heap, handed in by the caller.
// Blocks are zero-filled and never freed one by one; the heap goes as a whole.
#pragma once

#include <cstddef>

namespace quandrel {

// The most one song may take. A module's decoded form is at most about five times its file
// (cells widen from one packed byte to five, 8-bit and ADPCM data to 16-bit frames), and the
// largest XM modules in circulation are a few tens of megabytes: 256 MiB leaves room for those
// and keeps a 32-bit process well inside its address space.
inline constexpr size_t SongMemoryCeiling = size_t{256} << 20;

struct SongAllocator {
  void* (*allocateZeroed)(void* heap, size_t size);  // a zero-filled block, or nullptr
  void* heap;
  size_t ceiling = SongMemoryCeiling;  // the most the song may take (a fuzzer sets less)
  size_t allocated = 0;                // bytes handed out through AllocZeroed, held below the ceiling
};

// A zero-filled block of size bytes, aligned for any record of the model, or nullptr (also when
// the song would pass its ceiling); the loader abandons the load on nullptr.
inline void* AllocZeroed(SongAllocator& allocator, size_t size) {
  if (allocator.allocated > allocator.ceiling || size > allocator.ceiling - allocator.allocated) return nullptr;
  void* block = allocator.allocateZeroed(allocator.heap, size);
  if (block) allocator.allocated += size;
  return block;
}

}  // namespace quandrel
