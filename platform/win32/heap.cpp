#include "platform/heap.h"

#include "platform/win32/windows_api.h"

namespace platform {

HeapHandle CreatePrivateHeap() { return reinterpret_cast<HeapHandle>(HeapCreate(0, 0, 0)); }

// Only the loading thread allocates, so the heap needs no lock of its own.
void* AllocateZeroed(HeapHandle heap, size_t size) {
  if (!heap) return nullptr;
  return HeapAlloc(reinterpret_cast<HANDLE>(heap), HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY, size);
}

void DestroyPrivateHeap(HeapHandle heap) {
  if (heap) HeapDestroy(reinterpret_cast<HANDLE>(heap));
}

}  // namespace platform
