// What the player tells of a song as it starts: its title, channels, order positions, patterns,
// instruments, and how long one pass lasts (or where it loops), from a loaded copy of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/loaded_song.h"

namespace quandrel::tools {

struct SongFacts {
  std::string name;     // the file as the user named it
  std::string title;    // the module's name
  std::string counts;   // "\"Title\", 9 order positions, 10 channels, 12 patterns, 8 instruments"
  std::string length;   // "one pass: 1:22.8, to the end of the song"
  uint16_t orders = 0;  // order positions, for going to one
  uint16_t channels = 0;
  // How long the song plays: one pass, when it ends and was measured (not with --loop).
  std::optional<uint32_t> playMs;
};

SongFacts DescribeSong(const std::string& name, const LoadedSong& song, bool loop);

// The facts in one line, as printed when there is no terminal.
std::string FactsLine(const SongFacts& facts);

}  // namespace quandrel::tools
