// A private heap: zero-filled blocks that are never freed one by one, only with the whole heap.
// Windows: kernel32 (HeapCreate, HeapAlloc with HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY, HeapDestroy).
// Linux: blocks from the C library, chained so that they go together, under a fixed ceiling.
#pragma once

#include <cstddef>

namespace platform {

struct HeapTag;
using HeapHandle = HeapTag*;  // a HANDLE from HeapCreate on Windows

// The most a Linux heap hands out in total. A 32-bit Windows process cannot get much more than
// this for one heap either, and no real module comes near it; a small hostile file that declares
// thousands of huge samples thus fails to load instead of exhausting the machine.
inline constexpr size_t LinuxHeapCeiling = size_t{1} << 30;

// A growable heap, or nullptr when none can be made.
HeapHandle CreatePrivateHeap();

// A zero-filled block of size bytes, aligned for any type, or nullptr when it cannot be had.
void* AllocateZeroed(HeapHandle heap, size_t size);

// Frees every block of the heap at once. A null heap is ignored.
void DestroyPrivateHeap(HeapHandle heap);

}  // namespace platform
