// Where every block of a song comes from: the song's private heap, handed in by the caller.
// Blocks are zero-filled and never freed one by one; the heap goes as a whole.
#pragma once

#include <cstddef>

namespace quandrel {

struct SongAllocator {
  void* (*allocateZeroed)(void* heap, size_t size);  // a zero-filled block, or nullptr
  void* heap;
};

// A zero-filled block of size bytes, aligned for any record of the model, or nullptr; the loader
// abandons the load on nullptr.
inline void* AllocZeroed(const SongAllocator& allocator, size_t size) {
  return allocator.allocateZeroed(allocator.heap, size);
}

}  // namespace quandrel
