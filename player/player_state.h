// The one player of the process and its lifecycle steps, shared by the entry points and the
// rendering thread.
#pragma once

#include <atomic>

#include "platform/heap.h"
#include "platform/thread.h"
#include "platform/waveform.h"
#include "player/model/song_model.h"
#include "player/output_stream.h"
#include "player/replay/playback_state.h"
#include "player/source/module_source.h"
#include "player/spin_lock.h"

namespace quandrel {

struct PlayerState {
  platform::HeapHandle songHeap = nullptr;
  platform::WaveformDevice outputDevice = nullptr;
  // Owned by the entry points: only StopPlayback (also within StartPlayback) waits for and
  // closes the thread, even one that ended by itself at the song's end.
  std::atomic<platform::Thread> renderThread{nullptr};
  std::atomic<uint32_t> stopRequest{0};
  platform::LoopingBufferHeader outputHeader{};
  OutputStream stream;  // its ControlMailbox carries the jump, pause and volume requests
  ModuleSource source{};
  // After the song's end: the device's byte count at which it has played the song's last block
  // (then the song-end stop runs). Set by the rendering thread, or by the pre-render before the
  // thread starts; read only by the rendering thread.
  bool songEnded = false;
  uint32_t endBytes = 0;
  // StopPlayback and the song-end stop both release; one at a time.
  SpinLock releaseLock;
  // One start or stop at a time when several threads call them.
  SpinLock lifecycleLock;
};

extern PlayerState player;
extern SongModel song;
extern PlaybackState playback;

// Closes the device and destroys the song's heap (each only if there is one), clears the status.
void ReleasePlayer();

// The song ended in block `endBlock` (its accumulator holding what was mixed before the end) while
// the device was at `playedBytes`: converts that block, silences the blocks the device would play
// after it, and sets the byte count at which the device has played the song out.
void FinishSong(uint32_t endBlock, uint32_t playedBytes);

// The routine of the rendering thread.
void RenderThreadProc();

}  // namespace quandrel
