#include "player/player.h"

#include <cstring>

#include "player/loader/load_module.h"
#include "player/mix_buffer.h"
#include "player/player_state.h"
#include "player/sample_conversion.h"
#include "player/source/source_kinds.h"
#include "player/volume_table.h"

namespace quandrel {

PlayerState player;
SongModel song;
PlaybackState playback;

namespace {

// The titles GetSongTitle has handed out, one slot each, found again by every later song of the
// same title. A new title takes the slot handed out longest ago: that one has seen TitleSlots - 1
// other titles handed out since, and this is the TitleSlots-th, so the header's promise holds
// and no text is written while a caller may still read it. Touched only under the lifecycle
// lock; callers read the text without it.
constexpr uint32_t TitleSlots = 256;
struct TitleSlot {
  SongTitle title;
  uint64_t lastHandedOut = 0;  // titlesHandedOut when this title was last handed out; 0: never
};
TitleSlot titleSlots[TitleSlots];
uint64_t titlesHandedOut = 0;
constinit const char emptyTitle[] = "";
std::atomic<const char*> songTitle{emptyTitle};

const char* KeepTitle(const SongTitle& title) {
  TitleSlot* oldest = &titleSlots[0];
  for (TitleSlot& slot : titleSlots) {
    if (slot.lastHandedOut != 0 && std::strcmp(slot.title.text, title.text) == 0) {
      slot.lastHandedOut = ++titlesHandedOut;
      return slot.title.text;
    }
    if (slot.lastHandedOut < oldest->lastHandedOut) oldest = &slot;
  }
  oldest->title = title;
  oldest->lastHandedOut = ++titlesHandedOut;
  return oldest->title.text;
}

void* AllocateFromSongHeap(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
}

void SetUpSource(const void* songReference, uintptr_t second, uint32_t flags) {
  if (flags & FromMemory) {
    SetUpMemorySource(player.source, static_cast<const uint8_t*>(songReference), static_cast<uint32_t>(second));
  } else if (flags & FromFile) {
    SetUpFileSource(player.source, static_cast<const char*>(songReference), FileCacheBytes());
  } else {
    SetUpResourceSource(player.source, reinterpret_cast<platform::ModuleHandle>(second),
                        static_cast<int>(reinterpret_cast<uintptr_t>(songReference)));
  }
}

int StopLocked() {
  if (platform::Thread thread = player.renderThread.exchange(nullptr)) {
    player.stopRequest = 1;
    platform::WaitForThread(thread);
    platform::CloseThread(thread);
  }
  ReleasePlayer();
  return 0;
}

}  // namespace

void ReleasePlayer() {
  SpinLockGuard lock(player.releaseLock);
  player.stream.nextBlock = 0;
  if (platform::WaveformDevice device = player.outputDevice) {
    player.outputDevice = nullptr;
    platform::ResetWaveformDevice(device);
    platform::UnprepareLoopingBuffer(device, player.outputHeader);
    platform::CloseWaveformDevice(device);
  }
  if (platform::HeapHandle heap = player.songHeap) {
    player.songHeap = nullptr;
    platform::DestroyPrivateHeap(heap);
    ClearStatus(player.stream);
    songTitle.store(emptyTitle, std::memory_order_release);
  }
}

void FinishSong(uint32_t endBlock, uint32_t playedBytes) {
  uint32_t leftSum = 0, rightSum = 0;
  ConvertMixBlock(mixBuffer, player.stream.control.outputVolume.load(std::memory_order_relaxed),
                  player.stream.outputBuffer + endBlock * BlockBytes, leftSum, rightSum);
  // The blocks after the last one, up to the one playing, hold sound of the pass before.
  const uint32_t playing = (playedBytes / BlockBytes) % BlockCount;
  for (uint32_t b = (endBlock + 1) % BlockCount; b != playing; b = (b + 1) % BlockCount) {
    std::memset(player.stream.outputBuffer + b * BlockBytes, 0, BlockBytes);
  }
  const uint32_t blocksAhead = (endBlock + BlockCount - playing) % BlockCount;
  player.songEnded = true;
  player.endBytes = (playedBytes / BlockBytes + blocksAhead + 1) * BlockBytes;
}

int StartPlayback(const void* songReference, uintptr_t second, uint32_t flags) {
  SpinLockGuard lifecycle(player.lifecycleLock);
  StopLocked();
  if (!songReference) return 0;

  SetUpSource(songReference, second, flags);
  ControlMailbox& control = player.stream.control;
  control.jumpRequest = 0;  // a jump asked for while idle does not carry into this song
  control.paused = (flags & StartPaused) ? 1 : 0;

  // A device that cannot be opened makes the write below fail.
  player.outputDevice = platform::OpenWaveformDevice();
  player.songHeap = platform::CreatePrivateHeap();
  if (!player.songHeap) return StopLocked();

  SongTitle title{};
  const int loaded = LoadModule(song, title, player.source, SongAllocator{AllocateFromSongHeap, player.songHeap});
  Close(player.source);
  if (!loaded) return StopLocked();
  StartSong(song, playback,
            SongEnd{.atOrderListEnd = (flags & StopAtEnd) != 0, .passes = (flags & StopAfterPass) ? 1u : 0u});
  songTitle.store(KeepTitle(title), std::memory_order_release);

  platform::PrepareLoopingBuffer(player.outputDevice, player.outputHeader, player.stream.outputBuffer,
                                 OutputBufferBytes);
  // The whole buffer before the device starts. A song that ends this early plays what it has;
  // the rendering thread stops it once the device has played that.
  player.songEnded = false;
  do {
    if (RenderBlock(song, playback, player.stream, mixBuffer) == BlockResult::SongEnded) {
      FinishSong(player.stream.nextBlock, 0);
      player.stream.nextBlock = 0;
      break;
    }
  } while (player.stream.nextBlock != 0);

  player.stopRequest = 0;
  if (platform::WriteLoopingBuffer(player.outputDevice, player.outputHeader) != 0) return StopLocked();
  platform::Thread thread = platform::CreateThread(RenderThreadProc);
  if (!thread) return StopLocked();
  player.renderThread = thread;
  platform::SetTimeCriticalPriority(thread);
  return 1;
}

int StopPlayback() {
  SpinLockGuard lifecycle(player.lifecycleLock);
  return StopLocked();
}

void JumpToOrder(uint32_t order) { RequestJump(player.stream.control, order & 0xFFFF); }

void SetVolumeLevel(uint32_t level) { player.stream.control.outputVolume = VolumeForLevel(level); }

void PausePlayback() { player.stream.control.paused = 1; }
void ResumePlayback() { player.stream.control.paused = 0; }

uint32_t GetPlayingLevels() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].levels; }
uint32_t GetPlayingPosition() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].position; }
uint32_t GetPlayingTempo() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].tempo; }
uint32_t GetSoundingChannels() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].sounding; }
uint32_t GetElapsedMs() { return player.stream.elapsedMs; }
uint32_t GetPlayingTimeMs() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].timeMs; }
const char* GetSongTitle() { return songTitle.load(std::memory_order_acquire); }

}  // namespace quandrel
