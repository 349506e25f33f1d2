// The one player of the process and its lifecycle steps, shared by the entry points and the
// rendering thread.
#pragma once

#include <atomic>

#include "platform/heap.h"
#include "platform/thread.h"
#include "platform/waveform.h"
#include "player/loader/song_model.h"
#include "player/module_source.h"
#include "player/output_stream.h"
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
  OutputStream stream;
  // The song's order count for JumpToOrder, published once the song is loaded (0 when idle), so
  // a jump from another thread never reads the song while it loads.
  std::atomic<uint32_t> playingSongLength{0};
  ModuleSource source{};
  // StopPlayback and the song-end stop both release; one at a time.
  SpinLock releaseLock;
  // One start or stop at a time when several threads call them.
  SpinLock lifecycleLock;
};

extern PlayerState player;
extern Song song;

// Two title buffers, loaded in turn, and the one GetSongTitle hands out (an empty text while
// idle or loading): a caller on another thread still reading the title it was given is never
// written over by the next load, only by the one after it.
extern SongTitle songTitles[2];
extern std::atomic<const char*> songTitle;

// Closes the device and destroys the song's heap (each only if there is one), clears the status.
void ReleasePlayer();

// The routine of the rendering thread.
void RenderThreadProc();

}  // namespace quandrel
