// The player's one static 8192-byte block with two uses that never overlap: while its song
// loads it is the file source's chunk cache; once blocks are rendered it is the mixer's
// accumulator. Songs loaded elsewhere (LoadedSong, the library) lend their file source a cache
// of their own.
#pragma once

#include <cstdint>

namespace quandrel {

inline constexpr uint32_t MixBufferFrames = 1024;  // one output block
inline constexpr uint32_t FileChunkSize = 8192;    // bytes of the file source's cached chunk

// One block's accumulator: MixBufferFrames stereo frames, left then right, signed 32-bit.
extern int32_t mixBuffer[2 * MixBufferFrames];
static_assert(sizeof mixBuffer == FileChunkSize, "the file cache and the accumulator are one block");

// The same bytes as the file source sees them (bytes may view any object).
inline uint8_t* FileCacheBytes() { return reinterpret_cast<uint8_t*>(mixBuffer); }

}  // namespace quandrel
