// What the tools spend measuring a song before they play or render it (the length in the facts
// line): each corpus module, and songs whose ticks are one frame long, which only the tick budget
// stops, with 1 and with 64 channels.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/loaded_song.h"
#include "tests/support/open_corpus.h"
#include "tests/support/xm_builder.h"
#include "tools/common/song_description.h"

namespace {

using namespace quandrel;

constexpr int64_t HourFrames = int64_t{3600} * 48000;

void MeasureOnePass(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  LoadedSong song;
  if (!song.LoadFromMemory(bytes.data(), bytes.size())) {
    state.SkipWithError("the module did not load");
    return;
  }
  const SongEnd onePass{.passes = 1};
  std::string text;
  for (auto _ : state) {
    text = tools::DescribeLength(tools::MeasureLength(song.model, onePass, HourFrames), onePass, HourFrames);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetLabel(text);
}

// 256 rows of 65535 ticks at BPM 65535: one output frame a tick, far more ticks than the budget.
std::vector<uint8_t> HostileTempo(uint16_t channels) {
  xm::ModuleDescription description;
  description.channelWord = channels;
  description.tempo = 65535;
  description.bpm = 65535;
  description.patterns[0].rows = 256;
  return xm::BuildModule(description);
}

const bool registered = [] {
  for (const uint16_t channels : {1, 64}) {
    benchmark::RegisterBenchmark(
        ("HostileTempo/" + std::to_string(channels) + "channels").c_str(),
        [bytes = HostileTempo(channels)](benchmark::State& state) { MeasureOnePass(state, bytes); })
        ->Unit(benchmark::kMillisecond);
  }
  for (const std::string& path : xm::OpenCorpusFiles()) {
    const std::vector<uint8_t> bytes = xm::ReadFileBytes(path);
    benchmark::RegisterBenchmark(("OnePass/" + std::filesystem::path(path).filename().string()).c_str(),
                                 [bytes](benchmark::State& state) { MeasureOnePass(state, bytes); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
