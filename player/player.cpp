#include "player/player.h"

#include "player/loader/load_module.h"
#include "player/mix_buffer.h"
#include "player/player_state.h"
#include "player/volume_table.h"

namespace quandrel {

PlayerState player;
Song song;
SongTitle songTitles[2];
constinit const char emptyTitle[] = "";
std::atomic<const char*> songTitle{emptyTitle};

namespace {

void* AllocateFromSongHeap(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
}

void SetUpSource(const void* songReference, uintptr_t second, uint32_t flags) {
  if (flags & FromMemory) {
    SetUpMemorySource(player.source, static_cast<const uint8_t*>(songReference), static_cast<uint32_t>(second));
  } else if (flags & FromFile) {
    SetUpFileSource(player.source, static_cast<const char*>(songReference));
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
  player.playingSongLength = 0;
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
    songTitle = emptyTitle;
  }
}

int StartPlayback(const void* songReference, uintptr_t second, uint32_t flags) {
  SpinLockGuard lifecycle(player.lifecycleLock);
  StopLocked();
  if (!songReference) return 0;

  SetUpSource(songReference, second, flags);
  player.stream.stopAtEnd = (flags & StopAtEnd) != 0;
  player.stream.paused = (flags & StartPaused) ? 1 : 0;
  if (player.stream.outputVolume == 0) player.stream.outputVolume = UnityVolume;

  // Not examined here: a device that did not open makes the write below fail.
  player.outputDevice = platform::OpenWaveformDevice();
  player.songHeap = platform::CreatePrivateHeap();
  if (!player.songHeap) return StopLocked();

  static uint32_t loads = 0;  // under the lifecycle lock
  SongTitle& title = songTitles[loads++ % 2];
  const int loaded = LoadModule(song, title, player.source, SongAllocator{AllocateFromSongHeap, player.songHeap});
  Close(player.source);
  if (!loaded) return StopLocked();
  player.playingSongLength = song.songLength;
  songTitle = title.text;

  platform::PrepareLoopingBuffer(player.outputDevice, player.outputHeader, player.stream.outputBuffer,
                                 OutputBufferBytes);
  // The whole buffer before the device starts; a song that ends this early releases itself.
  do {
    if (RenderBlock(song, player.stream, mixBuffer) == BlockResult::SongEnded) {
      player.stopRequest = 1;
      ReleasePlayer();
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

void JumpToOrder(uint32_t order) {
  const uint32_t position = order & 0xFFFF;
  song.pendingOrder = static_cast<int32_t>(position < player.playingSongLength ? position : 0);
  song.pendingRow = 0;
}

void SetVolumeLevel(uint32_t level) { player.stream.outputVolume = VolumeForLevel(level); }

void PausePlayback() { player.stream.paused = 1; }
void ResumePlayback() { player.stream.paused = 0; }

uint32_t GetPlayingLevels() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].levels; }
uint32_t GetPlayingPosition() { return player.stream.blockStatus[player.stream.playingBlock % BlockCount].position; }
uint32_t GetElapsedMs() { return player.stream.elapsedMs; }
const char* GetSongTitle() { return songTitle; }

}  // namespace quandrel
