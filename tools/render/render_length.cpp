#include "tools/render/render_length.h"

#include <algorithm>
#include <cmath>

#include "player/output_stream.h"
#include "tools/common/song_description.h"

namespace quandrel::tools {

namespace {

constexpr double FrameRate = 48000;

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
    plan.mostFrames = plan.blockLimit * BlockFrames;
    plan.description = FramesClock(frameLimit) + ", looping";
    return plan;
  }
  const MeasuredLength measured = MeasureLength(song, plan.end, frameLimit);
  const SongLength& length = measured.length;
  plan.description = DescribeLength(measured, plan.end, frameLimit);
  if (!length.ended && !measured.budgetSpent) plan.description += ", rendered that far";
  if (measured.budgetSpent && request.seconds == 0 && request.blocks == 0) {
    plan.blockLimit = std::min(plan.blockLimit, (static_cast<uint64_t>(length.frames) + BlockFrames - 1) / BlockFrames);
    plan.stopsAtTickBudget = true;
    plan.description += "; rendered as far as they were counted, " + FramesClock(length.frames);
  }
  // The bar runs to the song's end when the rendering stops there, else to the limit.
  plan.expectedBlocks =
      length.ended ? std::min<uint64_t>(plan.blockLimit, static_cast<uint64_t>(length.frames) / BlockFrames + 1)
                   : plan.blockLimit;
  plan.mostFrames = plan.blockLimit * BlockFrames;
  if (length.ended) plan.mostFrames = std::min(plan.mostFrames, static_cast<uint64_t>(length.frames));
  return plan;
}

}  // namespace quandrel::tools
