// How a module reaches the renderer: its bytes are read whole into memory (from a file, from
// standard input, or from the song built into the program) and loaded from there through the
// memory source, each job into a song and heap of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "player/loader/song_model.h"

namespace quandrel::tools {

inline constexpr char StandardInput[] = "-";

// `input` is a path, "-" for standard input, or empty for the embedded song. False with `error`
// set ("song.xm: no such file") when the bytes cannot be had.
bool ReadModule(const std::string& input, std::vector<uint8_t>& bytes, std::string& error);

// What a message calls the input.
std::string InputName(const std::string& input);

// A song loaded from module bytes, with the heap its blocks come from.
class LoadedSong {
 public:
  LoadedSong() = default;
  ~LoadedSong();
  LoadedSong(const LoadedSong&) = delete;
  LoadedSong& operator=(const LoadedSong&) = delete;

  // Once per record. False when the bytes are not a module this player can play.
  bool Load(const std::vector<uint8_t>& bytes);

  Song song{};
  SongTitle title{};

 private:
  platform::HeapHandle heap_ = nullptr;
};

}  // namespace quandrel::tools
