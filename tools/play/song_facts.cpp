#include "tools/play/song_facts.h"

#include "platform/waveform.h"
#include "tools/common/song_description.h"

namespace quandrel::tools {

namespace {

// The engine measures at its own rate, which is the device's.
static_assert(StandardRate.framesPerSecond == platform::OutputFrameRate);
constexpr int64_t FramesPerMillisecond = platform::OutputFrameRate / 1000;

// A pass longer than this is told as "longer than 60:00.0"; the tick budget usually ends the
// measuring long before.
constexpr int64_t LengthLimitFrames = int64_t{3600} * platform::OutputFrameRate;

}  // namespace

SongFacts DescribeSong(const std::string& name, const LoadedSong& song, bool loop) {
  const SongModel& model = song.model;
  SongFacts facts;
  facts.name = name;
  facts.title = TitleText(song.title);
  facts.orders = model.songLength;
  facts.channels = model.channelCount;
  facts.counts = "\"" + facts.title + "\", " + std::to_string(model.songLength) + " order positions, " +
                 std::to_string(model.channelCount) + " channels, " + std::to_string(model.patternSlotCount) +
                 " patterns, " + std::to_string(model.instrumentCount) + " instruments";
  const SongEnd onePass{.passes = 1};
  const MeasuredLength measured = MeasureLength(model, onePass, LengthLimitFrames);
  facts.length = "one pass: " + DescribeLength(measured, onePass, LengthLimitFrames);
  if (loop) {
    facts.length += "; played again and again (--loop)";
  } else if (measured.length.ended) {
    facts.playMs = static_cast<uint32_t>(measured.length.frames / FramesPerMillisecond);
  }
  return facts;
}

std::string FactsLine(const SongFacts& facts) { return facts.name + ": " + facts.counts + ", " + facts.length; }

}  // namespace quandrel::tools
