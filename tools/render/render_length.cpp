#include "tools/render/render_length.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "player/output_stream.h"
#include "player/replay/song_length.h"

namespace quandrel::tools {

namespace {

constexpr double FrameRate = 48000;

// What the length probe may spend, in channel ticks: an hour of a 64-channel song at BPM 125 and
// more, a few tenths of a second. A song whose ticks are a few frames long (a hostile tempo) runs
// out of it long before its hour and is told as of unknown length.
constexpr uint64_t ProbeChannelTicks = uint64_t{1} << 24;

std::string Clock(int64_t frames) {
  const int64_t tenths = frames * 10 / static_cast<int64_t>(FrameRate);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string Describe(const SongLength& length, const SongEnd& end, bool budgetSpent, int64_t frameLimit) {
  if (!length.ended) {
    if (budgetSpent) return "length unknown (too many ticks to count in advance)";
    return "longer than " + Clock(frameLimit) + ", rendered that far";
  }
  const PassEnd& pass = length.passEnd;
  std::string text = Clock(length.frames);
  text += end.passes > 1 ? " for " + std::to_string(end.passes) + " passes" : "";
  if (!length.loops) return text + ", to the end of the song";
  return text + "; the song loops there: order " + std::to_string(pass.fromOrder) + " row " +
         std::to_string(pass.fromRow) + " goes back to order " + std::to_string(pass.toOrder) + " row " +
         std::to_string(pass.toRow);
}

}  // namespace

RenderLength PlanLength(const LengthRequest& request, const SongModel& song) {
  RenderLength plan;
  plan.end = SongEnd{.passes = request.loop ? request.passes : 1};
  const bool endless = request.loop && request.passes == 0;
  const double seconds = request.seconds > 0 ? request.seconds : endless ? LoopSeconds : LimitSeconds;
  plan.blockLimit =
      request.blocks ? request.blocks : static_cast<uint64_t>(std::ceil(seconds * FrameRate / BlockFrames));
  const int64_t frameLimit = static_cast<int64_t>(plan.blockLimit * BlockFrames);
  if (endless) {
    plan.expectedBlocks = plan.blockLimit;
    plan.description = Clock(frameLimit) + ", looping";
    return plan;
  }
  const uint64_t tickLimit = ProbeChannelTicks / song.channelCount;
  const auto scratch = std::make_unique<PlaybackState>();
  const SongLength length = MeasureSongLength(song, *scratch, plan.end, frameLimit, tickLimit);
  const bool budgetSpent = !length.ended && length.ticks >= tickLimit;
  plan.description = Describe(length, plan.end, budgetSpent, frameLimit);
  // The bar runs to the song's end when the rendering stops there, else to the limit.
  plan.expectedBlocks =
      length.ended ? std::min<uint64_t>(plan.blockLimit, static_cast<uint64_t>(length.frames) / BlockFrames + 1)
                   : plan.blockLimit;
  return plan;
}

}  // namespace quandrel::tools
