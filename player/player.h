// The module player's public face: one player per process, callable from any thread. Starts and
// stops run one at a time (a second caller waits); the other entry points take no lock: each
// writes or reads single atomic words that the rendering thread takes at a row or block start.
#pragma once

#include <cstdint>

namespace quandrel {

// Start flags; bits not listed are ignored.
inline constexpr uint32_t FromMemory = 1;  // the song is a block of memory; wins over FromFile
inline constexpr uint32_t FromFile = 2;    // the song is a file named by a path
inline constexpr uint32_t StopAtEnd = 8;   // release everything at the song's end instead of looping
inline constexpr uint32_t StartPaused = 16;
// Release everything at the end of one pass: where the song goes back to an order position it
// has already played (by a jump, a pattern break or the restart after its last one). A song that
// jumps back never reaches its end, so StopAtEnd alone would play it for ever.
inline constexpr uint32_t StopAfterPass = 32;

// Stops whatever plays, then loads and starts a song. `songReference` and `second`:
//   resource (neither flag): a raw-data resource id (as MAKEINTRESOURCE makes it) and the module;
//   FromMemory: the module's first byte and its size in bytes (read during this call only);
//   FromFile: a zero-terminated path, `second` ignored.
// Nonzero when the song plays, 0 on failure (and for a null reference, which starts nothing).
// With StopAtEnd or StopAfterPass the song releases everything by itself once the device has
// played its end, a song shorter than the device's buffer included. Waits for a start or stop
// under way elsewhere.
int StartPlayback(const void* songReference, uintptr_t second, uint32_t flags);

// Ends the rendering thread, closes the device, frees the song. Harmless when idle. Returns 0.
// On Linux the device closes once SDL has let its buffer drain: about 0.2 s.
// Waits for a start or stop under way elsewhere.
int StopPlayback();

// From the next row start on (the row under way finishes): row 0 of order position `order` (low
// 16 bits), or of position 0 when it lies past the song. One request word: a newer request that
// comes before that row start replaces this one; the song's own jumps never override it. A jump
// made while nothing plays is dropped by the next start. Heard after that row start as a pause
// is: once the sound already queued has played.
void JumpToOrder(uint32_t order);

// Output volume level 0..25 (above 25 counts as 25); lasts across starts. Taken at the next
// block rendered.
void SetVolumeLevel(uint32_t level);

// Heard once the sound already queued for the device has played: up to 16 blocks (about 341 ms)
// and what the device holds beyond them, on Linux up to about 171 ms more with a sound server
// (SDL's buffer and the server's), so about half a second in all; last call wins. A start
// resets pause (StartPaused sets it).
void PausePlayback();
void ResumePlayback();

// The queries read words the rendering thread writes; a value may be a block old, never torn.
// Left level << 16 | right level, each 0..32767, of the block playing.
uint32_t GetPlayingLevels();
// Order position << 16 | row of the block playing.
uint32_t GetPlayingPosition();
// Speed (ticks per row) << 16 | BPM of the block playing, as it plays them; 0 when nothing plays.
uint32_t GetPlayingTempo();
// The song's channels that sound in the block playing: a sample plays on one of the channel's
// voices with a gain above 0 (or ramping from or to one) at the block's end. None in a block
// rendered while paused, and 0 when nothing plays.
uint32_t GetSoundingChannels();
// Play time in milliseconds, counted from the frames mixed.
uint32_t GetElapsedMs();
// Play time in milliseconds at the end of the block playing, exact to the frame (GetElapsedMs runs
// ahead by the blocks buffered and loses a fraction of a millisecond at every tick); it stands
// still while paused. 0 when nothing plays.
uint32_t GetPlayingTimeMs();
// The song's name, at most 20 characters; empty when nothing plays. The text a call returns is
// never changed, and may be read from any thread, while fewer than 256 songs of other titles
// have been started since, whatever other threads start or stop meanwhile; a start counts once
// its song has loaded, even if no device then plays it. Titles are kept, one slot each, and a
// song of the same title finds its slot again and renews it.
const char* GetSongTitle();

}  // namespace quandrel
