#include "platform/waveform.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <new>

namespace platform {

// The device plays the one looping buffer from SDL's audio callback; the bytes the callback has
// consumed are the play position.
struct WaveformDeviceTag {
  SDL_AudioDeviceID id = 0;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  std::atomic<uint32_t> playedBytes{0};
  // Bumped by every position query, read by the callback: the owner's writes into the buffer
  // before a query happen before the callback's reads after it.
  std::atomic<uint32_t> handOver{0};
};

namespace {

struct LoopingBuffer {
  uint8_t* data;
  uint32_t length;
};
static_assert(sizeof(LoopingBuffer) <= sizeof(LoopingBufferHeader::system));

void SDLCALL PlayLoop(void* userdata, Uint8* out, int length) {
  auto* device = static_cast<WaveformDeviceTag*>(userdata);
  device->handOver.load(std::memory_order_acquire);
  uint32_t played = device->playedBytes.load(std::memory_order_relaxed);
  if (!device->buffer || device->length == 0) {
    std::memset(out, 0, static_cast<size_t>(length));
    return;
  }
  for (uint32_t done = 0; done < static_cast<uint32_t>(length);) {
    const uint32_t offset = played % device->length;
    const uint32_t n = std::min(device->length - offset, static_cast<uint32_t>(length) - done);
    std::memcpy(out + done, device->buffer + offset, n);
    done += n;
    played += n;  // wraps at 2^32 like the Windows byte count
  }
  device->playedBytes.store(played, std::memory_order_release);
}

}  // namespace

WaveformDevice OpenWaveformDevice() {
  // SDL would otherwise take over SIGINT and SIGTERM, and the program could not be stopped.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  auto* device = new (std::nothrow) WaveformDeviceTag;
  if (!device) return nullptr;
  SDL_AudioSpec wanted{};
  wanted.freq = OutputFrameRate;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = OutputChannels;
  wanted.samples = 1024;
  wanted.callback = PlayLoop;
  wanted.userdata = device;
  SDL_AudioSpec obtained{};
  device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);  // exactly this format, or none
  if (device->id == 0) {
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return device;
}

void PrepareLoopingBuffer(WaveformDevice, LoopingBufferHeader& header, uint8_t* buffer, uint32_t length) {
  const LoopingBuffer loop{buffer, length};
  std::memcpy(header.system, &loop, sizeof loop);
}

uint32_t WriteLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header) {
  if (!device) return 1;
  LoopingBuffer loop;
  std::memcpy(&loop, header.system, sizeof loop);
  SDL_LockAudioDevice(device->id);
  device->buffer = loop.data;
  device->length = loop.length;
  device->playedBytes.store(0, std::memory_order_relaxed);
  SDL_UnlockAudioDevice(device->id);
  SDL_PauseAudioDevice(device->id, 0);
  return 0;
}

void GetPlayedBytes(WaveformDevice device, uint32_t& bytes) {
  if (!device) return;
  device->handOver.fetch_add(1, std::memory_order_release);
  bytes = device->playedBytes.load(std::memory_order_acquire);
}

void ResetWaveformDevice(WaveformDevice device) {
  if (!device) return;
  SDL_PauseAudioDevice(device->id, 1);
  SDL_LockAudioDevice(device->id);
  device->buffer = nullptr;
  device->length = 0;
  device->playedBytes.store(0, std::memory_order_relaxed);
  SDL_UnlockAudioDevice(device->id);
}

void UnprepareLoopingBuffer(WaveformDevice, LoopingBufferHeader& header) {
  std::memset(header.system, 0, sizeof header.system);
}

void CloseWaveformDevice(WaveformDevice device) {
  if (!device) return;
  SDL_CloseAudioDevice(device->id);
  delete device;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
