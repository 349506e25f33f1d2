// A song loaded for a test: its own private heap (destroyed with it), Song record and title.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/heap.h"
#include "player/loader/load_module.h"
#include "player/loader/song_allocator.h"
#include "player/loader/song_model.h"
#include "player/module_source.h"

namespace xm {

// An allocator over a private heap of the platform layer, which goes with the object.
class TestHeap {
 public:
  TestHeap() : heap_(platform::CreatePrivateHeap()) {}
  ~TestHeap() { platform::DestroyPrivateHeap(heap_); }
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;

  quandrel::SongAllocator Allocator() { return {&Allocate, heap_}; }

 private:
  static void* Allocate(void* heap, size_t size) {
    return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
  }
  platform::HeapHandle heap_;
};

struct TestSong {
  TestHeap heap;
  quandrel::Song song{};
  quandrel::SongTitle title{};
  int loaded = 0;
};

// Loads the bytes through the memory source.
inline std::unique_ptr<TestSong> LoadFromMemory(const std::vector<uint8_t>& bytes) {
  auto result = std::make_unique<TestSong>();
  quandrel::ModuleSource source;
  quandrel::SetUpMemorySource(source, bytes.data(), static_cast<uint32_t>(bytes.size()));
  result->loaded = quandrel::LoadModule(result->song, result->title, source, result->heap.Allocator());
  quandrel::Close(source);
  return result;
}

}  // namespace xm
