#include "platform/waveform.h"

// mmsystem.h needs windows.h before it.
#include "platform/win32/windows_api.h"
// clang-format off
#include <mmsystem.h>
// clang-format on

namespace platform {

namespace {

static_assert(sizeof(WAVEHDR) <= sizeof(LoopingBufferHeader::system) &&
              alignof(WAVEHDR) <= alignof(LoopingBufferHeader));

WAVEHDR& Header(LoopingBufferHeader& header) { return *reinterpret_cast<WAVEHDR*>(header.system); }
HWAVEOUT Handle(WaveformDevice device) { return reinterpret_cast<HWAVEOUT>(device); }

}  // namespace

WaveformDevice OpenWaveformDevice() {
  // 16 bytes, without the extra-size member.
  PCMWAVEFORMAT format{};
  format.wf.wFormatTag = WAVE_FORMAT_PCM;
  format.wf.nChannels = OutputChannels;
  format.wf.nSamplesPerSec = OutputFrameRate;
  format.wf.nBlockAlign = OutputChannels * OutputBitsPerSample / 8;
  format.wf.nAvgBytesPerSec = OutputFrameRate * format.wf.nBlockAlign;
  format.wBitsPerSample = OutputBitsPerSample;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, reinterpret_cast<const WAVEFORMATEX*>(&format), 0, 0, CALLBACK_NULL) !=
      MMSYSERR_NOERROR) {
    return nullptr;
  }
  return reinterpret_cast<WaveformDevice>(device);
}

void PrepareLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header, uint8_t* buffer, uint32_t length) {
  WAVEHDR& h = Header(header);
  h = WAVEHDR{};
  h.lpData = reinterpret_cast<LPSTR>(buffer);
  h.dwBufferLength = length;
  h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  h.dwLoops = 0xFFFFFFFF;
  waveOutPrepareHeader(Handle(device), &h, sizeof h);
}

uint32_t WriteLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header) {
  return waveOutWrite(Handle(device), &Header(header), sizeof(WAVEHDR));
}

void GetPlayedBytes(WaveformDevice device, uint32_t& bytes) {
  MMTIME time{};
  time.wType = TIME_BYTES;
  time.u.cb = bytes;
  waveOutGetPosition(Handle(device), &time, sizeof time);
  bytes = time.u.cb;
}

void ResetWaveformDevice(WaveformDevice device) { waveOutReset(Handle(device)); }

void UnprepareLoopingBuffer(WaveformDevice device, LoopingBufferHeader& header) {
  waveOutUnprepareHeader(Handle(device), &Header(header), sizeof(WAVEHDR));
}

void CloseWaveformDevice(WaveformDevice device) { waveOutClose(Handle(device)); }

}  // namespace platform
