// Samples built in code for the synthesis tests, laid out as the loader leaves them: length + 3
// frames, loop bounds that mark the end for a sample without a loop, the guard frame at the loop
// end, zeros behind the last frame otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/model/song_model.h"

namespace quandrel::testing {

class SampleFixture {
 public:
  // loopMode LoopNone ignores the loop bounds given.
  SampleFixture(std::vector<int16_t> data, uint8_t loopMode = LoopNone, uint32_t loopStart = 0, uint32_t loopLength = 0)
      : frames_(std::move(data)) {
    const uint32_t length = static_cast<uint32_t>(frames_.size());
    frames_.resize(length + SpareFrames, 0);
    header_.length = length;
    header_.loopMode = loopMode;
    header_.loopStart = loopMode == LoopNone ? 0 : loopStart;
    header_.loopLength = loopMode == LoopNone ? length : loopLength;
    const uint32_t end = header_.loopStart + header_.loopLength;
    if (loopMode == LoopForward) frames_[end] = frames_[header_.loopStart];
    if (loopMode == LoopPingPong) frames_[end] = frames_[end - 1];
    header_.frames = frames_.data();
  }
  SampleFixture(const SampleFixture&) = delete;
  SampleFixture& operator=(const SampleFixture&) = delete;

  const SampleHeader& header() const { return header_; }
  const SampleHeader* operator->() const { return &header_; }
  int16_t frame(uint32_t index) const { return frames_[index]; }

 private:
  std::vector<int16_t> frames_;
  SampleHeader header_{};
};

}  // namespace quandrel::testing
