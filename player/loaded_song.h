// A song loaded into a private heap of its own, for the tools, tests and benchmarks (the player
// keeps its one static song). The heap goes with the object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"
#include "platform/process.h"
#include "player/loader/load_module.h"
#include "player/mix_buffer.h"
#include "player/model/song_model.h"
#include "player/source/module_source.h"

namespace quandrel {

class LoadedSong {
 public:
  LoadedSong() = default;
  ~LoadedSong();
  LoadedSong(const LoadedSong&) = delete;
  LoadedSong& operator=(const LoadedSong&) = delete;

  // Each replaces what was loaded before. False when the module cannot be loaded (`error` says
  // why, OutOfMemory also when no heap could be made). Bytes beyond 4 GiB are not read.
  bool LoadFromMemory(const uint8_t* bytes, size_t size);
  bool LoadFromFile(const char* path);  // through a file cache of its own
  bool LoadFromResource(platform::ModuleHandle module, int resourceId);

  bool loaded() const { return loaded_; }

  SongModel model{};
  SongTitle title{};
  LoadError error = LoadError::None;
  LoadShortfall shortfall{};                 // where a module cut short ran out of data
  size_t memoryCeiling = SongMemoryCeiling;  // for the loads to come

 private:
  bool Load(ModuleSource& source);
  void Release();

  platform::HeapHandle heap_ = nullptr;
  uint8_t fileCache_[FileChunkSize];
  bool loaded_ = false;
};

}  // namespace quandrel
