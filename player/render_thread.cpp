#include "platform/thread.h"
#include "platform/waveform.h"
#include "player/mix_buffer.h"
#include "player/player_state.h"

namespace quandrel {

namespace {

constexpr uint32_t PollMilliseconds = 5;

// The device has played the song out: release everything from this thread. The thread's handle
// stays for the next stop or start, which waits for this thread to have ended before it releases
// or loads anything, so the two can never overlap.
void SongEndStop() {
  player.stopRequest = 1;
  ReleasePlayer();
}

}  // namespace

// Renders each block the device has left behind, at most one per poll, so the rest of the
// buffer (up to 15 blocks, 320 ms, besides what the device holds) stays queued ahead of the
// device. After the song's end it only waits for the device to play what is queued.
void RenderThreadProc() {
  uint32_t playedBytes = 0;
  for (;;) {
    platform::GetPlayedBytes(player.outputDevice, playedBytes);
    if (player.songEnded && static_cast<int32_t>(playedBytes - player.endBytes) >= 0) {
      SongEndStop();
      return;  // nothing of the song or the device may be touched from here on
    }
    const uint32_t playing = (playedBytes / BlockBytes) % BlockCount;
    for (;;) {
      platform::Sleep(PollMilliseconds);
      if (player.stopRequest) return;
      if (player.songEnded || player.stream.nextBlock == playing) break;
      if (!player.stream.control.paused) player.stream.playingBlock = (player.stream.playingBlock + 1) % BlockCount;
      if (RenderBlock(song, playback, player.stream, mixBuffer) == BlockResult::SongEnded) {
        platform::GetPlayedBytes(player.outputDevice, playedBytes);  // where the device is now
        FinishSong(player.stream.nextBlock, playedBytes);
        break;
      }
    }
  }
}

}  // namespace quandrel
