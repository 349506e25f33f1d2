#include "platform/heap.h"

#include <cstdlib>
#include <new>

namespace platform {
namespace {

// Every block carries a link to the one allocated before it; the heap is the newest link.
struct alignas(std::max_align_t) BlockLink {
  BlockLink* previous;
};

}  // namespace

struct HeapTag {
  BlockLink* newest = nullptr;
  size_t bytesInUse = 0;  // block sizes with their links, held below LinuxHeapCeiling
};

HeapHandle CreatePrivateHeap() {
  void* memory = std::calloc(1, sizeof(HeapTag));
  return memory ? new (memory) HeapTag : nullptr;
}

void* AllocateZeroed(HeapHandle heap, size_t size) {
  if (!heap) return nullptr;
  const size_t available = LinuxHeapCeiling - heap->bytesInUse;
  if (size > available || sizeof(BlockLink) > available - size) return nullptr;
  // calloc takes fresh zero pages from the system for large blocks instead of clearing them.
  void* memory = std::calloc(1, sizeof(BlockLink) + size);
  if (!memory) return nullptr;
  BlockLink* link = new (memory) BlockLink{heap->newest};
  heap->newest = link;
  heap->bytesInUse += sizeof(BlockLink) + size;
  return link + 1;
}

void DestroyPrivateHeap(HeapHandle heap) {
  if (!heap) return;
  for (BlockLink* link = heap->newest; link;) {
    BlockLink* previous = link->previous;
    std::free(link);
    link = previous;
  }
  heap->~HeapTag();
  std::free(heap);
}

}  // namespace platform
