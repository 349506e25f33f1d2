// The output stream: the 64 KB looping buffer the device plays, 16 blocks of 1024 stereo frames,
// the clock and the status ring the queries read, and RenderBlock, which renders one block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "player/mix_buffer.h"
#include "player/model/song_model.h"
#include "player/replay/control_mailbox.h"
#include "player/replay/playback_state.h"

namespace quandrel {

inline constexpr uint32_t BlockFrames = 1024;
inline constexpr uint32_t BlockCount = 16;
inline constexpr uint32_t BlockBytes = BlockFrames * 4;  // signed 16-bit left and right
inline constexpr uint32_t OutputBufferBytes = BlockCount * BlockBytes;
static_assert(OutputBufferBytes == 65536);
static_assert(BlockFrames == MixBufferFrames, "the mix buffer holds one block");

struct BlockStatus {
  std::atomic<uint32_t> levels{0};    // left mean magnitude << 16 | right mean magnitude
  std::atomic<uint32_t> position{0};  // orderPos << 16 | row, after the block's last frame
  std::atomic<uint32_t> tempo{0};     // speed << 16 | BPM, after the block's last frame
  std::atomic<uint32_t> sounding{0};  // channels with an audible voice at the block's end
  std::atomic<uint32_t> timeMs{0};    // play time after the block's last frame, exact to the frame
};

// Words marked shared are read or written by the player's entry points on other threads.
struct OutputStream {
  alignas(8) uint8_t outputBuffer[OutputBufferBytes];  // little-endian signed 16-bit frames
  uint32_t nextBlock = 0;                              // the block RenderBlock renders next
  std::atomic<uint32_t> playingBlock{0};               // shared: index into blockStatus
  std::atomic<uint32_t> elapsedMs{0};                  // shared
  std::array<BlockStatus, BlockCount> blockStatus;     // shared
  ControlMailbox control;                              // shared: jump, pause and volume requests
  uint32_t framesBeforeEnd = 0;                        // after SongEnded: the frames of the block mixed before the end
  uint64_t framesPlayed = 0;                           // the song's frames mixed so far, for timeMs
  // Channels that play on but are not heard (bit c: channel c), set between blocks by the thread
  // that renders them; the player mutes none.
  uint64_t mutedChannels = 0;
};

enum class BlockResult {
  Rendered,
  // The song's SongEnd rule ended it: the block was left unconverted and nextBlock stays; the
  // accumulator holds the framesBeforeEnd frames mixed before the end, followed by silence.
  SongEnded,
};

// Told after every tick, with the frame of the block at which the tick's frames start and the
// tick that ran (tools trace the replay with it; the player passes none).
struct TickObserver {
  void (*afterTick)(const SongModel& song, const PlaybackState& playback, uint32_t frameInBlock, int32_t tick,
                    void* context);
  void* context;
};

// Renders block nextBlock of the playback into the output buffer and moves nextBlock on. Takes
// the stream's jump request at a row start, its pause and volume at the block's start. `mix` is
// the block's accumulator (the shared mix buffer in the player). A paused block keeps the position
// it had, tells the tempo and no channel sounding.
BlockResult RenderBlock(const SongModel& song, PlaybackState& playback, OutputStream& stream,
                        int32_t (&mix)[2 * BlockFrames], const TickObserver* observer = nullptr);

// The song's channels with an audible voice (Audible) on either of their two voices.
uint32_t SoundingChannels(const SongModel& song, const PlaybackState& playback);

// Clears the clock and the status ring (at a stop).
void ClearStatus(OutputStream& stream);

}  // namespace quandrel
