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

enum class SongOutcome { Ended, NextSong, PreviousSong, Quit, Stopped };

struct SongResult {
  SongOutcome outcome = SongOutcome::Ended;
  uint32_t playedMs = 0;  // the play time it reached
};

// Runs while the player plays the song just started, until it releases itself (the player's
// GetSongTitle then returns `idleTitle`, its text while nothing plays), the user moves on or a
// stop signal comes. Shows the song on `terminal` when it is active, else prints a line a second.
SongResult PlaySong(const SongFacts& facts, const SongPlace& place, const char* idleTitle, PlaySettings& settings,
                    Terminal& terminal);

// What stays of a song once it is over: its facts, how long it played and how it ended.
// "song.xm: \"Title\", 9 order positions, ...; played 1:02.3 of 3:06.7, skipped"
std::string PlayedLine(const SongFacts& facts, const SongResult& result);

}  // namespace quandrel::tools
