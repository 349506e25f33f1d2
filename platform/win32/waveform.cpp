#include "platform/waveform.h"

// mmsystem.h needs windows.h before it.
#include "platform/win32/windows_api.h"
// clang-format off
#include <mmsystem.h>
// clang-format on

#include <atomic>

namespace platform {

namespace {

static_assert(sizeof(WAVEHDR) <= sizeof(LoopingBufferHeader::system) &&
              alignof(WAVEHDR) <= alignof(LoopingBufferHeader));

WAVEHDR& Header(LoopingBufferHeader& header) { return *reinterpret_cast<WAVEHDR*>(header.system); }
HWAVEOUT Handle(WaveformDevice device) { return reinterpret_cast<HWAVEOUT>(device); }

// The last open's result; the system words for it are looked up when asked.
std::atomic<MMRESULT> lastOpenResult{MMSYSERR_NOERROR};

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
  const MMRESULT result =
      waveOutOpen(&device, WAVE_MAPPER, reinterpret_cast<const WAVEFORMATEX*>(&format), 0, 0, CALLBACK_NULL);
  lastOpenResult = result;
  return result == MMSYSERR_NOERROR ? reinterpret_cast<WaveformDevice>(device) : nullptr;
}

void GetWaveformFault(char* text, size_t size) {
  if (!text || size == 0) return;
  text[0] = '\0';
  const MMRESULT result = lastOpenResult;
  // The system's words for these two speak of device ids and drivers.
  if (result == MMSYSERR_BADDEVICEID || result == MMSYSERR_NODRIVER) {
    lstrcpynA(text, "no sound device is present", static_cast<int>(size));
  } else if (result != MMSYSERR_NOERROR &&
             waveOutGetErrorTextA(result, text, static_cast<UINT>(size)) != MMSYSERR_NOERROR) {
    lstrcpynA(text, "the sound device cannot be opened", static_cast<int>(size));
  }
}

// A window program has no standard error to write to; the tools tell their users themselves.
void ReportWaveformFaults(bool) {}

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
