// The waveform output device: 48000 frames per second, 2 channels, signed 16-bit PCM, playing one
// buffer as an endless loop. Windows: winmm (waveOutOpen, waveOutPrepareHeader, waveOutWrite with
// WHDR_BEGINLOOP | WHDR_ENDLOOP, waveOutGetPosition in TIME_BYTES, waveOutReset,
// waveOutUnprepareHeader, waveOutClose). Linux: SDL2 audio.
//
// The device reads the buffer while its owner rewrites the parts already played. The owner writes
// only those parts, and asks for the play position between writes: on Linux that query is also
// what hands the written bytes over to the device's thread.
#pragma once

#include <cstdint>

namespace platform {

struct WaveformDeviceTag;
using WaveformDevice = WaveformDeviceTag*;  // an HWAVEOUT on Windows

inline constexpr uint32_t OutputFrameRate = 48000;
inline constexpr uint32_t OutputChannels = 2;
inline constexpr uint32_t OutputBitsPerSample = 16;

// Describes the looping buffer to the device (a WAVEHDR on Windows); kept by the caller for as
// long as the device may play it.
struct LoopingBufferHeader {
  alignas(8) unsigned char system[64];
};

// The default output device in the output format; nullptr when none can be opened.
WaveformDevice OpenWaveformDevice();

// Sets up `header` for `buffer` (4-byte aligned) as one buffer that repeats without end.
void PrepareLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header, uint8_t* buffer, uint32_t length);

// Starts playing the buffer from its first byte; 0 on success, nonzero on failure (no device included).
uint32_t WriteLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header);

// Bytes played since the write, counted across passes of the loop, modulo 2^32. A failed query
// leaves `bytes` as it was.
void GetPlayedBytes(WaveformDevice device, uint32_t& bytes);

// Stops playback, releases the header, closes the device.
void ResetWaveformDevice(WaveformDevice device);
void UnprepareLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header);
void CloseWaveformDevice(WaveformDevice device);

}  // namespace platform
