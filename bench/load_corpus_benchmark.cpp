// Loading each corpus module from memory: the whole load with a fresh private heap each time,
// reported as module bytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/loaded_song.h"
#include "tests/support/open_corpus.h"

namespace {

using namespace quandrel;

void LoadFromMemory(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  static LoadedSong song;
  for (auto _ : state) {
    const bool loaded = song.LoadFromMemory(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(loaded);
    if (!loaded) state.SkipWithError("the module did not load");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

const bool registered = [] {
  for (const std::string& path : xm::OpenCorpusFiles()) {
    const std::vector<uint8_t> bytes = xm::ReadFileBytes(path);
    benchmark::RegisterBenchmark(("LoadModule/" + std::filesystem::path(path).filename().string()).c_str(),
                                 [bytes](benchmark::State& state) { LoadFromMemory(state, bytes); });
  }
  return true;
}();

}  // namespace
