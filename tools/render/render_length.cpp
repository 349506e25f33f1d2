#include "tools/render/render_length.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "tools/render/module_input.h"

namespace quandrel::tools {

namespace {

constexpr double FrameRate = 48000;

// The song's length, from a second copy played through without mixing; empty when it cannot be
// told within the limit.
std::string DescribeLength(const std::vector<uint8_t>& moduleBytes, int64_t frameLimit, int64_t& framesToEnd) {
  framesToEnd = -1;
  LoadedSong probe;
  if (!probe.Load(moduleBytes)) return {};
  const SongLength length = MeasureSongLength(probe.song, frameLimit);
  char line[96];
  if (length.ended) {
    framesToEnd = length.frames;
    std::snprintf(line, sizeof line, "%.1f s to its end", static_cast<double>(length.frames) / FrameRate);
  } else if (length.loops) {
    std::snprintf(line, sizeof line, "never ends: jumps back after %.1f s",
                  static_cast<double>(length.frames) / FrameRate);
  } else {
    std::snprintf(line, sizeof line, "longer than %.0f s", static_cast<double>(frameLimit) / FrameRate);
  }
  return line;
}

}  // namespace

RenderLength PlanLength(const LengthRequest& request, const std::vector<uint8_t>& moduleBytes) {
  RenderLength plan;
  const double seconds = request.seconds > 0 ? request.seconds : DefaultLimitSeconds;
  plan.blockLimit =
      request.blocks ? request.blocks : static_cast<uint64_t>(std::ceil(seconds * FrameRate / BlockFrames));
  plan.stopAtEnd = !request.loop;
  int64_t framesToEnd = -1;
  plan.description = DescribeLength(moduleBytes, static_cast<int64_t>(DefaultLimitSeconds * FrameRate), framesToEnd);
  // The bar runs to the song's end when the rendering stops there, else to the limit.
  plan.expectedBlocks = plan.stopAtEnd && framesToEnd >= 0
                            ? std::min<uint64_t>(plan.blockLimit, static_cast<uint64_t>(framesToEnd) / BlockFrames + 1)
                            : plan.blockLimit;
  return plan;
}

}  // namespace quandrel::tools
