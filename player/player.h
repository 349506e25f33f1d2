// The module player's public face: one player per process, callable from any thread.
#pragma once

#include <cstdint>

namespace quandrel {

// Start flags; bits not listed are ignored.
inline constexpr uint32_t FromMemory = 1;  // the song is a block of memory; wins over FromFile
inline constexpr uint32_t FromFile = 2;    // the song is a file named by a path
inline constexpr uint32_t StopAtEnd = 8;   // release everything at the song's end instead of looping
inline constexpr uint32_t StartPaused = 16;

// Stops whatever plays, then loads and starts a song. `songReference` and `second`:
//   resource (neither flag): a raw-data resource id (as MAKEINTRESOURCE makes it) and the module;
//   FromMemory: the module's first byte and its size in bytes;
//   FromFile: a zero-terminated path, `second` ignored.
// Nonzero when the song plays, 0 on failure (and for a null reference, which starts nothing).
int StartPlayback(const void* songReference, uintptr_t second, uint32_t flags);

// Ends the rendering thread, closes the device, frees the song. Harmless when idle. Returns 0.
int StopPlayback();

// From the next row start on: row 0 of order position `order` (low 16 bits), or of position 0
// when it lies past the song.
void JumpToOrder(uint32_t order);

// Output volume level 0..25 (above 25 counts as 25); lasts across starts.
void SetVolumeLevel(uint32_t level);

// Heard once the blocks already in the device's buffer have played (up to about 341 ms).
void PausePlayback();
void ResumePlayback();

// Left level << 16 | right level, each 0..32767, of the block playing.
uint32_t GetPlayingLevels();
// Order position << 16 | row of the block playing.
uint32_t GetPlayingPosition();
// Play time in milliseconds, counted from the frames mixed.
uint32_t GetElapsedMs();
// The song's name, at most 20 characters; empty when nothing plays.
const char* GetSongTitle();

}  // namespace quandrel
