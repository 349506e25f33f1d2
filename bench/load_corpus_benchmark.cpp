// Loading each corpus module from memory: the whole load with a fresh private heap each time,
// reported as module bytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/loaded_song.h"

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
  for (const char* directory : {"/usr/share/games/heroes/mod", "/usr/share/games/flobopuyo/sfx"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (entry.path().extension() != ".xm") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      benchmark::RegisterBenchmark(("LoadModule/" + entry.path().filename().string()).c_str(),
                                   [bytes](benchmark::State& state) { LoadFromMemory(state, bytes); });
    }
  }
  return true;
}();

}  // namespace
