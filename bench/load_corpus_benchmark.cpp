// Loading each corpus module from memory: the whole load with a fresh private heap each time,
// reported as module bytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "player/loader/load_module.h"
#include "player/module_source.h"

namespace {

using namespace quandrel;

void* Allocate(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
}

void LoadFromMemory(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  static Song song{};
  static SongTitle title{};
  for (auto _ : state) {
    platform::HeapHandle heap = platform::CreatePrivateHeap();
    ModuleSource source;
    SetUpMemorySource(source, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const int loaded = LoadModule(song, title, source, SongAllocator{&Allocate, heap});
    Close(source);
    benchmark::DoNotOptimize(loaded);
    platform::DestroyPrivateHeap(heap);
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
