/*
 * Loads a song from memory, a file or a resource. Each entry point sets up a source and passes it
 * to Load, which replaces the old heap and lets LoadModule allocate from the new one.
 */
#include "player/loaded_song.h"

#include <algorithm>

#include "player/source/source_kinds.h"

namespace quandrel {

namespace {

void* AllocateFromHeap(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
}

}  // namespace

LoadedSong::~LoadedSong() { Release(); }

void LoadedSong::Release() {
  // Frees the whole song at once. Pointers in the model are not cleared, so check loaded() before
  // following them.
  platform::DestroyPrivateHeap(heap_);
  heap_ = nullptr;
  loaded_ = false;
}

bool LoadedSong::Load(ModuleSource& source) {
  Release();
  heap_ = platform::CreatePrivateHeap();
  if (!heap_) {
    error = LoadError::OutOfMemory;
    return false;
  }
  // A failed load keeps its partly filled heap until the next load or the destructor.
  loaded_ =
      LoadModule(model, title, source, SongAllocator{AllocateFromHeap, heap_, memoryCeiling}, &error, &shortfall) != 0;
  Close(source);
  return loaded_;
}

bool LoadedSong::LoadFromMemory(const uint8_t* bytes, size_t size) {
  ModuleSource source;
  // Clamped before narrowing: 0x100000005 bytes would otherwise become 5.
  SetUpMemorySource(source, bytes, static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFF)));
  return Load(source);
}

bool LoadedSong::LoadFromFile(const char* path) {
  ModuleSource source;
  SetUpFileSource(source, path, fileCache_);
  return Load(source);
}

bool LoadedSong::LoadFromResource(platform::ModuleHandle module, int resourceId) {
  ModuleSource source;
  SetUpResourceSource(source, module, resourceId);
  return Load(source);
}

}  // namespace quandrel
