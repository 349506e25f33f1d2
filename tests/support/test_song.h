// A song loaded for a test: its model in a private heap of its own (destroyed with it), its title,
// and a playback state set up at the song's start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/heap.h"
#include "player/loaded_song.h"
#include "player/loader/song_allocator.h"
#include "player/replay/playback_state.h"

namespace xm {

// A private heap of the platform layer for a test's own allocators; it goes with the object.
class TestHeap {
 public:
  TestHeap() : heap_(platform::CreatePrivateHeap()) {}
  ~TestHeap() { platform::DestroyPrivateHeap(heap_); }
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;

  void* Allocate(size_t size) { return platform::AllocateZeroed(heap_, size); }
  quandrel::SongAllocator Allocator() {
    return {[](void* heap, size_t size) { return static_cast<TestHeap*>(heap)->Allocate(size); }, this};
  }

 private:
  platform::HeapHandle heap_;
};

struct TestSong {
  quandrel::LoadedSong loadedSong;
  quandrel::SongModel& model = loadedSong.model;
  const quandrel::SongTitle& title = loadedSong.title;
  quandrel::PlaybackState playback;
  bool loaded = false;
};

// Loads the bytes through the memory source and, when that succeeds, starts a playback with `end`.
inline std::unique_ptr<TestSong> LoadFromMemory(const std::vector<uint8_t>& bytes, quandrel::SongEnd end = {}) {
  auto result = std::make_unique<TestSong>();
  result->loaded = result->loadedSong.LoadFromMemory(bytes.data(), bytes.size());
  if (result->loaded) quandrel::StartSong(result->model, result->playback, end);
  return result;
}

}  // namespace xm
