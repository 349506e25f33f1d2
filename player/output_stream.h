// The output stream: the 64 KB looping buffer the device plays, 16 blocks of 1024 stereo frames,
// the clock and the status ring the queries read, and RenderBlock, which renders one block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "player/loader/song_model.h"
#include "player/mix_buffer.h"

namespace quandrel {

inline constexpr uint32_t BlockFrames = 1024;
inline constexpr uint32_t BlockCount = 16;
inline constexpr uint32_t BlockBytes = BlockFrames * 4;  // signed 16-bit left and right
inline constexpr uint32_t OutputBufferBytes = BlockCount * BlockBytes;
static_assert(OutputBufferBytes == 65536);
static_assert(BlockFrames == MixBufferFrames, "the mix buffer holds one block");

inline constexpr uint32_t UnityVolume = 32768;  // outputVolume is in units of 1/32768

struct BlockStatus {
  std::atomic<uint32_t> levels{0};    // left mean magnitude << 16 | right mean magnitude
  std::atomic<uint32_t> position{0};  // orderPos << 16 | row, after the block's last frame
};

// Words marked shared are read or written by the player's entry points on other threads.
struct OutputStream {
  alignas(8) uint8_t outputBuffer[OutputBufferBytes];  // little-endian signed 16-bit frames
  uint32_t nextBlock = 0;                              // the block RenderBlock renders next
  std::atomic<uint32_t> playingBlock{0};               // shared: index into blockStatus
  std::atomic<uint32_t> elapsedMs{0};                  // shared
  std::array<BlockStatus, BlockCount> blockStatus;     // shared
  std::atomic<uint32_t> paused{0};                     // shared: nonzero renders silence
  std::atomic<uint32_t> outputVolume{UnityVolume};     // shared
  bool stopAtEnd = false;                              // the song ends after its last order position
};

enum class BlockResult {
  Rendered,
  SongEnded,  // the song ended with stopAtEnd: the block was left unconverted, the caller stops
};

// Told after every tick, with the frame of the block at which the tick's frames start and the
// tick that ran (tools trace the replay with it; the player passes none).
struct TickObserver {
  void (*afterTick)(const Song& song, uint32_t frameInBlock, int32_t tick, void* context);
  void* context;
};

// Renders block nextBlock from the song into the output buffer and moves nextBlock on.
// `mix` is the block's accumulator (the shared mix buffer in the player).
BlockResult RenderBlock(Song& song, OutputStream& stream, int32_t (&mix)[2 * BlockFrames],
                        const TickObserver* observer = nullptr);

// Clears the clock and the status ring (at a stop).
void ClearStatus(OutputStream& stream);

}  // namespace quandrel
