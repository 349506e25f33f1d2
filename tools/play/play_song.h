// One song of the play list while it plays: the screen or the once-a-second line, the keys, and
// how it ends.
#pragma once

#include <cstdint>
#include <string>

#include "player/volume_table.h"
#include "tools/play/song_facts.h"
#include "tools/play/terminal.h"

namespace quandrel::tools {

// What the user sets that lasts from song to song.
struct PlaySettings {
  bool paused = false;
  uint32_t volumeLevel = MaxVolumeLevel;
};

// Where the song stands in the list, and what else the screen tells.
struct SongPlace {
  size_t number = 0;  // 1-based
  size_t count = 0;
  std::string problem;  // the last file that could not be played, if any
};

// Why there is no sound, or an empty text while there is.
std::string SoundFault();

enum class SongOutcome { Ended, NextSong, PreviousSong, Quit, Interrupted };

// Runs while the player plays the song just started, until it releases itself (the player's
// GetSongTitle then returns `idleTitle`, its text while nothing plays), the user moves on or a
// signal comes. Shows the song on `terminal` when it is active, else prints a line a second.
SongOutcome PlaySong(const SongFacts& facts, const SongPlace& place, const char* idleTitle, PlaySettings& settings,
                     Terminal& terminal);

}  // namespace quandrel::tools
