// The waveform device plays one buffer as an endless loop and reports the bytes played. On Linux
// SDL's disk driver records exactly what was played; under wine the device is real winmm on a
// PulseAudio null sink.
#include "platform/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace {

constexpr uint32_t LoopLength = 65536;

// Every 32-bit frame distinct within the loop, so a misplaced byte shows.
alignas(8) std::array<uint8_t, LoopLength> loopBuffer;
void FillLoop() {
  for (uint32_t frame = 0; frame < LoopLength / 4; ++frame) {
    const uint32_t value = frame * 2654435761u;
    std::memcpy(&loopBuffer[frame * 4], &value, 4);
  }
}

#ifndef _WIN32
std::string RecordingPath() { return testing::TempDir() + "quandrel-waveform-test.raw"; }
#endif

class Waveform : public testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", RecordingPath().c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
#endif
  }
};

TEST_F(Waveform, PlaysTheBufferAsALoopAndCountsTheBytes) {
  FillLoop();
  platform::WaveformDevice device = platform::OpenWaveformDevice();
  ASSERT_NE(device, nullptr);
  platform::LoopingBufferHeader header{};
  platform::PrepareLoopingBuffer(device, header, loopBuffer.data(), LoopLength);
  ASSERT_EQ(platform::WriteLoopingBuffer(device, header), 0u);

  // Three passes and a bit: the count goes on across the loop's end.
  uint32_t played = 0, previous = 0;
  bool backwards = false;
  for (int polls = 0; polls < 4000 && played < 3 * LoopLength + 12345; ++polls) {
    platform::Sleep(5);
    platform::GetPlayedBytes(device, played);
    backwards = backwards || played < previous;
    previous = played;
  }
  EXPECT_GE(played, 3 * LoopLength + 12345);
  EXPECT_FALSE(backwards);
  EXPECT_EQ(played % 4, 0u) << "whole frames only";

  platform::ResetWaveformDevice(device);
  platform::UnprepareLoopingBuffer(device, header);
  platform::CloseWaveformDevice(device);

#ifndef _WIN32
  std::ifstream file(RecordingPath(), std::ios::binary);
  std::vector<uint8_t> recorded{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // SDL's device plays silence from its opening until the write: skip it, up to where the loop starts.
  const auto start = std::search(recorded.begin(), recorded.end(), loopBuffer.begin(), loopBuffer.begin() + 64);
  ASSERT_NE(start, recorded.end());
  EXPECT_TRUE(std::all_of(recorded.begin(), start, [](uint8_t b) { return b == 0; }));
  recorded.erase(recorded.begin(), start);
  // What the count reported has been played; after the reset the device plays silence again.
  ASSERT_GE(recorded.size(), played);
  size_t wrong = 0;
  for (size_t i = 0; i < played; ++i) wrong += recorded[i] != loopBuffer[i % LoopLength];
  EXPECT_EQ(wrong, 0u) << "the device played exactly the looping stream";
#endif
}

TEST_F(Waveform, WritingWithoutADeviceFails) {
  platform::LoopingBufferHeader header{};
  platform::PrepareLoopingBuffer(nullptr, header, loopBuffer.data(), LoopLength);
  EXPECT_NE(platform::WriteLoopingBuffer(nullptr, header), 0u);
}

}  // namespace
