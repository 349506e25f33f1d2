// The composition: "Quandrel", a tune in A minor at 110 beats a minute, in ten channels.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/xm_builder.h"

namespace song {

inline constexpr uint16_t ChannelCount = 10;
inline constexpr uint16_t TicksPerRow = 6;
inline constexpr uint16_t BeatsPerMinute = 110;

struct Score {
  std::vector<xm::PatternDescription> patterns;
  std::vector<uint8_t> orders;
  uint16_t restartPosition = 0;
};

Score BuildScore();

}  // namespace song
