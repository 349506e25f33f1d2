/*
 * Measures how long a song plays and words the result. MeasureLength bounds the count by frames
 * and by ticks and notes which bound stopped it; DescribeLength turns that into text, with
 * FramesClock writing the times. Both need the same end and frame limit, since the text quotes
 * them.
 */
#include "tools/common/song_description.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace quandrel::tools {

std::string TitleText(const SongTitle& title) {
  std::string text = title.text;
  // For an empty or all-blank title the search gives npos, and adding 1 wraps to 0, so everything
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string FramesClock(int64_t frames, uint32_t rate) {
  // Rounded to the nearest tenth: 319.967 s is 5:20.0. Lengths here stay far below the overflow.
  const int64_t perSecond = rate;
  // Rounding comes before the split into minutes and seconds so that it carries: 59.96 s is 600
  // tenths, shown as 1:00.0 and not 0:60.0. The rate must not be zero.
  const int64_t tenths = (std::max<int64_t>(frames, 0) * 10 + perSecond / 2) / perSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

MeasuredLength MeasureLength(const SongModel& song, SongEnd end, int64_t frameLimit) {
  const uint64_t tickLimit = LengthProbeTicks(song);
  const auto scratch = std::make_unique<PlaybackState>();  // 100 KB and more
  MeasuredLength measured;
  measured.rate = scratch->rate.framesPerSecond;
  measured.length = MeasureSongLength(song, *scratch, end, frameLimit, tickLimit);
  // Separates the two ways of stopping early: out of ticks, the length is unknown; otherwise the
  // frame limit is a true lower bound.
  measured.budgetSpent = !measured.length.ended && measured.length.ticks >= tickLimit;
  return measured;
}

std::string DescribeLength(const MeasuredLength& measured, const SongEnd& end, int64_t frameLimit) {
  const SongLength& length = measured.length;
  if (!length.ended) {
    if (measured.budgetSpent) return "length unknown (too many ticks to count in advance)";
    return "longer than " + FramesClock(frameLimit, measured.rate);
  }
  const PassEnd& pass = length.passEnd;
  std::string text = FramesClock(length.frames, measured.rate);
  text += end.passes > 1 ? " for " + std::to_string(end.passes) + " passes" : "";
  if (!length.loops) return text + ", to the end of the song";
  return text + "; the song loops there: order " + std::to_string(pass.fromOrder) + " row " +
         std::to_string(pass.fromRow) + " goes back to order " + std::to_string(pass.toOrder) + " row " +
         std::to_string(pass.toRow);
}

}  // namespace quandrel::tools
