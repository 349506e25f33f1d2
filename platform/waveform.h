// The waveform output device: 48000 frames per second, 2 channels, signed 16-bit PCM, playing one
// buffer as an endless loop. Windows: winmm (waveOutOpen, waveOutPrepareHeader, waveOutWrite with
// WHDR_BEGINLOOP | WHDR_ENDLOOP, waveOutGetPosition in TIME_BYTES, waveOutReset,
// waveOutUnprepareHeader, waveOutClose). Linux: SDL2 audio.
//
// The device reads the buffer while its owner rewrites the parts already played. The owner writes
// only those parts, and asks for the play position between writes: on Linux that query is also
// what hands the written bytes over to the device's thread.
#pragma once

#include <cstddef>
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

// Why no device could be opened, or why the open one stopped playing, in words ("no sound server
// is running and no sound card was found"): at most size - 1 characters and a zero; an empty text
// while all is well. Any thread may ask.
void GetWaveformFault(char* text, size_t size);

// Whether this layer tells the user of sound faults itself. On Linux it does so by default, one
// line on standard error for each fault and for the sound coming back, since the window has no
// other place to say it; a program that tells its user itself turns this off. The Windows layer
// writes no such lines.
void ReportWaveformFaults(bool onStandardError);

// Sets up `header` for `buffer` (4-byte aligned) as one buffer that repeats without end.
void PrepareLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header, uint8_t* buffer, uint32_t length);

// Starts playing the buffer from its first byte; 0 on success, nonzero on failure (no device included).
uint32_t WriteLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header);

// Bytes played since the write, counted across passes of the loop, modulo 2^32. On Linux these
// are the bytes SDL has taken from the buffer, which a sound server plays up to about 171 ms
// later; the 21 ms of silence that each new stream starts with are not counted. A failed query
// leaves `bytes` as it was. While the device is gone (its sound server stopped) the count stays
// where it was; on Linux the query also opens a device again, at most once a second, and the
// loop plays on from where it stopped.
void GetPlayedBytes(WaveformDevice device, uint32_t& bytes);

// Stops playback, releases the header, closes the device.
void ResetWaveformDevice(WaveformDevice device);
void UnprepareLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header);
void CloseWaveformDevice(WaveformDevice device);

}  // namespace platform
