// How long a rendering runs, chosen here alone: --blocks or --seconds where given, else up to
// the song's end under a one-hour cap; --loop goes on past the end of the order list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel::tools {

// Without --loop, --seconds or --blocks, a song that only ever jumps back would render forever.
inline constexpr double DefaultLimitSeconds = 3600;

struct LengthRequest {
  double seconds = 0;   // 0: not given
  uint64_t blocks = 0;  // 0: not given
  bool loop = false;
};

struct RenderLength {
  uint64_t blockLimit = 0;      // no more blocks than this
  bool stopAtEnd = true;        // the song-end stop ends the rendering
  uint64_t expectedBlocks = 0;  // where the progress bar ends
  std::string description;      // the song's length in words, empty when it cannot be told
};

RenderLength PlanLength(const LengthRequest& request, const std::vector<uint8_t>& moduleBytes);

}  // namespace quandrel::tools
