/*
 * Turns a length request into the bounds a rendering keeps to, and readies the song for it.
 * PlanLength works out a limit in whole blocks, sets passes and frame limit, seeks through the
 * caller's callback and only then measures, so the measure is taken under the rendering's own
 * settings. The result may lower the limit, and it shapes the description and the progress bar's
 * end.
 */
#include "tools/render/render_length.h"

#include <algorithm>
#include <cmath>

#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "tools/common/song_description.h"

namespace quandrel::tools {

MeasuredLength MeasuredFromLibrary(const quandrel_length& length, uint32_t rate) {
  MeasuredLength measured;
  measured.rate = rate;
  measured.length.ended = length.ends;
  measured.length.loops = length.loops;
  measured.length.frames = static_cast<int64_t>(length.frames);
  measured.length.passEnd = {length.from_order, length.from_row, length.to_order, length.to_row};
  measured.budgetSpent = !length.known;
  return measured;
}

RenderLength PlanLength(const LengthRequest& request, quandrel_song& song, uint32_t rate,
                        const std::function<void(quandrel_song&)>& start) {
  RenderLength plan;
  plan.passes = request.loop ? request.passes : 1;
  const bool endless = plan.passes == 0;
  const bool bounded = request.seconds > 0 || request.blocks > 0 || endless;
  const double seconds = request.seconds > 0 ? request.seconds : endless ? LoopSeconds : LimitSeconds;
  // A block count wins over seconds, and seconds round up to whole blocks: if a block held 1000
  // frames, 1.5 s at 44100 (66150 frames) would take 67.
  plan.blockLimit = request.blocks ? request.blocks : static_cast<uint64_t>(std::ceil(seconds * rate / BlockFrames));
  const int64_t frameLimit = static_cast<int64_t>(plan.blockLimit * BlockFrames);
  quandrel_set_passes(&song, plan.passes);
  // Without a length asked for, the song's own bound: the hour, or the tick budget.
  quandrel_set_frame_limit(&song, bounded ? static_cast<uint64_t>(frameLimit) : 0);
  start(song);
  // Passes without end have no length to measure, so the limit alone fills the plan.
  if (endless) {
    plan.expectedBlocks = plan.blockLimit;
    plan.mostFrames = plan.blockLimit * BlockFrames;
    plan.description = FramesClock(frameLimit, rate) + ", looping";
    return plan;
  }
  quandrel_length measuredLength{};
  quandrel_get_length(&song, &measuredLength);
  const MeasuredLength measured = MeasuredFromLibrary(measuredLength, rate);
  const SongLength& length = measured.length;
  plan.loops = length.loops;
  const SongEnd end{.passes = plan.passes};
  plan.description = DescribeLength(measured, end, frameLimit);
  if (!length.ended && !measured.budgetSpent) plan.description += ", rendered that far";
  if (measured.budgetSpent && !bounded) {
    // Rounded up to keep the last frames counted: with 1000-frame blocks, 2500 frames take 3. The
    // hour's limit still holds where it is lower.
    plan.blockLimit = std::min(plan.blockLimit, (static_cast<uint64_t>(length.frames) + BlockFrames - 1) / BlockFrames);
    plan.stopsAtTickBudget = true;
    plan.description += "; rendered as far as they were counted, " + FramesClock(length.frames, rate);
  }
  // The bar runs to the song's end when the rendering stops there, else to the limit.
  plan.expectedBlocks =
      length.ended ? std::min<uint64_t>(plan.blockLimit, static_cast<uint64_t>(length.frames) / BlockFrames + 1)
                   : plan.blockLimit;
  plan.mostFrames = plan.blockLimit * BlockFrames;
  // RenderInto weighs this figure against the WAV size limit, so a short song is not refused for a
  // long --seconds.
  if (length.ended) plan.mostFrames = std::min(plan.mostFrames, static_cast<uint64_t>(length.frames));
  return plan;
}

}  // namespace quandrel::tools
