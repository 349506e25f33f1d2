// What both fuzz targets share: the load of arbitrary bytes through the memory source within a
// small budget, and the checks of what loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/model/song_model.h"

namespace fuzz {

// A loaded module and its own heap, released with it.
class FuzzSong {
 public:
  FuzzSong(const uint8_t* data, size_t size);
  ~FuzzSong();
  FuzzSong(const FuzzSong&) = delete;
  FuzzSong& operator=(const FuzzSong&) = delete;

  bool loaded() const { return loaded_; }
  const quandrel::SongModel& model() const { return model_; }

 private:
  void* heap_;
  size_t budgetLeft_;
  quandrel::SongModel model_{};
  bool loaded_ = false;
};

// Reads every frame and cell the later stages may read, so the sanitizer sees any block that is
// too small, and aborts unless the invariants they rely on hold.
uint32_t CheckModel(const quandrel::SongModel& song);

}  // namespace fuzz
