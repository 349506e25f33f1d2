#include "platform/waveform.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/linux/audio_fault.h"
#include "platform/linux/thread_priority.h"

namespace platform {

// The device plays the one looping buffer from SDL's audio callback; the bytes the callback has
// consumed are the play position.
struct WaveformDeviceTag {
  SDL_AudioDeviceID id = 0;  // 0 while the device is gone
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  std::atomic<uint32_t> playedBytes{0};
  // Bumped by every position query, read by the callback: the owner's writes into the buffer
  // before a query happen before the callback's reads after it.
  std::atomic<uint32_t> handOver{0};
  // Silence the callback plays before the loop goes on, not counted as played; set under SDL's
  // device lock before a stream starts on the loop.
  uint32_t leadInBytes = 0;
  // Whether the driver plays in real time (a sound server or card, not SDL's disk or dummy
  // driver), so that its thread is worth raising.
  bool realTime = false;
  // The owner's alone: written and not yet reset, so a device that went away is opened again.
  bool playing = false;
  Uint64 nextOpenAttemptMs = 0;
};

namespace {

constexpr Uint64 ReopenIntervalMs = 1000;

// SDL 2.26 asks PulseAudio for one callback's worth of buffer (its target length), so this is
// what the server holds for us: 1024 frames (21.3 ms) ran dry within 3x as many busy programs as
// cores for a thread of normal priority, 4096 (85.3 ms) did not at 6x (bench/sound-under-load).
// What the callback takes runs up to two of these ahead of what is heard: one in SDL's buffer,
// one in the server's.
constexpr Uint16 CallbackFrames = 4096;
// Each new stream starts with this much silence, not counted as played: a stream joining a sink
// that plays makes the server rewind the sink by its latency (a few milliseconds), and that much
// of the stream's start never reached the sink's monitor.
constexpr uint32_t LeadInFrames = 1024;

struct LoopingBuffer {
  uint8_t* data;
  uint32_t length;
};
static_assert(sizeof(LoopingBuffer) <= sizeof(LoopingBufferHeader::system));

std::atomic<bool> reportFaults{true};
std::mutex faultLock;
std::string currentFault;  // under faultLock

void SetFault(const std::string& words) {
  const std::lock_guard lock(faultLock);
  currentFault = words;
}

void Tell(const std::string& line) {
  if (reportFaults) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

// ALSA writes its own complaints to standard error (eight lines when there is no card), and SDL
// logs its own (the disk driver announces itself); the user hears of a fault from this layer.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietSdl(void*, int, SDL_LogPriority, const char*) {}

void SilenceAudioLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(QuietAlsa);
    SDL_LogSetOutputFunction(QuietSdl, nullptr);
  });
}

// SDL tries the sound servers' drivers first; settling on a later one means none answered,
// unless the user named the driver.
bool SoundServerSkipped() {
  const char* current = SDL_GetCurrentAudioDriver();
  if (!current || SDL_GetHint(SDL_HINT_AUDIODRIVER)) return false;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* driver = SDL_GetAudioDriver(i);
    if (std::strcmp(driver, current) == 0) return false;
    if (linux_impl::IsSoundServerDriver(driver)) return true;
  }
  return false;
}

void SDLCALL PlayLoop(void* userdata, Uint8* out, int length) {
  auto* device = static_cast<WaveformDeviceTag*>(userdata);
  // SDL gives its thread nice -20 where it may (its hint for real-time asks only the desktop's
  // service, which is not always there); real-time scheduling where permitted is better still.
  static thread_local bool raised = false;
  if (!raised && device->realTime) linux_impl::RaiseThisThread();
  raised = true;
  device->handOver.load(std::memory_order_acquire);
  if (device->leadInBytes > 0) {
    const uint32_t n = std::min(device->leadInBytes, static_cast<uint32_t>(length));
    std::memset(out, 0, n);
    out += n;
    length -= static_cast<int>(n);
    device->leadInBytes -= n;
  }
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

// Exactly the output format, or no device (0).
SDL_AudioDeviceID OpenOutput(WaveformDeviceTag& device) {
  const char* driver = SDL_GetCurrentAudioDriver();
  device.realTime = driver && std::strcmp(driver, "disk") != 0 && std::strcmp(driver, "dummy") != 0;
  SDL_AudioSpec wanted{};
  wanted.freq = OutputFrameRate;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = OutputChannels;
  wanted.samples = CallbackFrames;
  wanted.callback = PlayLoop;
  wanted.userdata = &device;
  SDL_AudioSpec obtained{};
  return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
}

// Before the loop plays on a new stream, under SDL's device lock.
void StartWithSilence(WaveformDeviceTag& device) { device.leadInBytes = LeadInFrames * 4; }

// Called with each position query while the loop plays: a device that went away is closed, the
// count stops, and a new one is tried once a second until one opens.
void KeepPlaying(WaveformDeviceTag& device) {
  const Uint64 now = SDL_GetTicks64();
  if (device.id != 0) {
    if (SDL_GetAudioDeviceStatus(device.id) != SDL_AUDIO_STOPPED) return;
    // SDL would go on calling back at the lost device's pace; the count stops here instead.
    SDL_CloseAudioDevice(device.id);
    device.id = 0;
    const char* driver = SDL_GetCurrentAudioDriver();
    const std::string words = linux_impl::DescribeLostOutput(driver ? driver : "");
    SetFault(words);
    Tell("music stopped: " + words + "; it goes on when sound is back");
    device.nextOpenAttemptMs = now + ReopenIntervalMs;
    return;
  }
  if (now < device.nextOpenAttemptMs) return;
  device.nextOpenAttemptMs = now + ReopenIntervalMs;
  device.id = OpenOutput(device);
  if (device.id == 0) return;
  SDL_LockAudioDevice(device.id);
  StartWithSilence(device);
  SDL_UnlockAudioDevice(device.id);
  SDL_PauseAudioDevice(device.id, 0);
  SetFault("");
  Tell("music goes on: the sound is back");
}

}  // namespace

WaveformDevice OpenWaveformDevice() {
  SilenceAudioLibraries();
  // SDL would otherwise take over SIGINT and SIGTERM, and the program could not be stopped.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::string failure;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    failure = linux_impl::DescribeOpenFailure(SDL_GetError(), false);
  } else if (auto* device = new (std::nothrow) WaveformDeviceTag) {
    device->id = OpenOutput(*device);
    if (device->id != 0) {
      SetFault("");
      return device;
    }
    failure = linux_impl::DescribeOpenFailure(SDL_GetError(), SoundServerSkipped());
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failure = "out of memory";
  }
  SetFault(failure);
  Tell("music is off: " + failure);
  return nullptr;
}

void GetWaveformFault(char* text, size_t size) {
  if (!text || size == 0) return;
  const std::lock_guard lock(faultLock);
  const size_t length = std::min(currentFault.size(), size - 1);
  std::memcpy(text, currentFault.data(), length);
  text[length] = '\0';
}

void ReportWaveformFaults(bool onStandardError) { reportFaults = onStandardError; }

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
  StartWithSilence(*device);
  SDL_UnlockAudioDevice(device->id);
  SDL_PauseAudioDevice(device->id, 0);
  device->playing = true;
  return 0;
}

void GetPlayedBytes(WaveformDevice device, uint32_t& bytes) {
  if (!device) return;
  if (device->playing) KeepPlaying(*device);
  device->handOver.fetch_add(1, std::memory_order_release);
  bytes = device->playedBytes.load(std::memory_order_acquire);
}

void ResetWaveformDevice(WaveformDevice device) {
  if (!device) return;
  device->playing = false;
  if (device->id != 0) {
    SDL_PauseAudioDevice(device->id, 1);
    SDL_LockAudioDevice(device->id);
  }
  device->buffer = nullptr;
  device->length = 0;
  device->playedBytes.store(0, std::memory_order_relaxed);
  if (device->id != 0) SDL_UnlockAudioDevice(device->id);
}

void UnprepareLoopingBuffer(WaveformDevice, LoopingBufferHeader& header) {
  std::memset(header.system, 0, sizeof header.system);
}

void CloseWaveformDevice(WaveformDevice device) {
  if (!device) return;
  if (device->id != 0) SDL_CloseAudioDevice(device->id);
  delete device;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
