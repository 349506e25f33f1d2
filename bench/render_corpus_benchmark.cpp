// Rendering cost on the open corpus: every module rendered from memory once through its order
// list, by RenderBlock and, over the same number of frames, by libxmp (48000 Hz, 16-bit stereo,
// linear interpolation), in milliseconds of CPU per second of audio.
//
// The span of a module: one pass, as the renderer plays it by default: to the end of its order
// list, or up to its first jump back to an order position already played. Loading is not timed. The time is the
// rendering thread's CPU time. After the runs a table gives both figures per file and for the corpus, and their ratio.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "player/synth/pitch.h"
#include "tests/support/test_song.h"

namespace {

using namespace quandrel;

struct CorpusFile {
  std::string name;
  std::vector<uint8_t> bytes;
  int64_t spanFrames = 0;
  bool ends = false;
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The span, from the sequencer alone: one pass, to the end of the order list or the first jump
// back to an order position already played.
bool MeasureSpan(CorpusFile& file) {
  const auto loaded = xm::LoadFromMemory(file.bytes);
  if (!loaded->loaded) return false;
  constexpr int64_t Limit = int64_t{3600} * OutputRate;
  const SongLength length = MeasureSongLength(loaded->model, loaded->playback, SongEnd{.passes = 1}, Limit, UINT64_MAX);
  file.ends = length.ended && !length.loops;
  file.spanFrames = length.frames;
  return length.frames > 0;
}

int64_t SpanBlocks(const CorpusFile& file) { return (file.spanFrames + BlockFrames - 1) / BlockFrames; }

// Per benchmark: CPU seconds and audio seconds summed over its iterations.
struct Totals {
  double cpuSeconds = 0;
  double audioSeconds = 0;
};
std::map<std::string, Totals>& Results() {
  static std::map<std::string, Totals> results;
  return results;
}

// Renders the spans of `files`, one load each (untimed), and returns the CPU seconds of rendering.
double RenderQuandrel(benchmark::State& state, const std::vector<const CorpusFile*>& files) {
  static int32_t mix[2 * BlockFrames];
  double cpu = 0;
  for (const CorpusFile* file : files) {
    const auto loaded = xm::LoadFromMemory(file->bytes, SongEnd{.passes = 1});
    auto stream = std::make_unique<OutputStream>();
    const int64_t blocks = SpanBlocks(*file);
    const double start = ThreadCpuSeconds();
    for (int64_t b = 0; b < blocks; ++b) {
      if (RenderBlock(loaded->model, loaded->playback, *stream, mix) == BlockResult::SongEnded) break;
    }
    cpu += ThreadCpuSeconds() - start;
    benchmark::DoNotOptimize(stream->outputBuffer);
    if (!loaded->loaded) state.SkipWithError("the module did not load");
  }
  return cpu;
}

double RenderLibxmp(benchmark::State& state, const std::vector<const CorpusFile*>& files) {
  static int16_t buffer[2 * BlockFrames];
  double cpu = 0;
  for (const CorpusFile* file : files) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, file->bytes.data(), static_cast<long>(file->bytes.size())) != 0 ||
        xmp_start_player(context, static_cast<int>(OutputRate), 0) != 0) {
      state.SkipWithError("libxmp did not load the module");
      xmp_free_context(context);
      return cpu;
    }
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    const int64_t blocks = SpanBlocks(*file);
    const double start = ThreadCpuSeconds();
    // Loop count 0: libxmp plays on past its own idea of the end, so the frame count is ours.
    for (int64_t b = 0; b < blocks; ++b) {
      if (xmp_play_buffer(context, buffer, sizeof buffer, 0) != 0) {
        state.SkipWithError("libxmp stopped before the span's end");
        break;
      }
    }
    cpu += ThreadCpuSeconds() - start;
    benchmark::DoNotOptimize(buffer);
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
  }
  return cpu;
}

using Renderer = double (*)(benchmark::State&, const std::vector<const CorpusFile*>&);

void Render(benchmark::State& state, const std::string& name, Renderer render,
            const std::vector<const CorpusFile*>& files) {
  double audio = 0;
  for (const CorpusFile* file : files) audio += static_cast<double>(file->spanFrames) / OutputRate;
  Totals totals;
  for (auto _ : state) {
    const double cpu = render(state, files);
    state.SetIterationTime(cpu);
    totals.cpuSeconds += cpu;
    totals.audioSeconds += audio;
  }
  state.counters["audio_s"] = audio;
  state.counters["cpu_ms_per_audio_s"] = 1000 * totals.cpuSeconds / totals.audioSeconds;
  Results()[name] = totals;
}

std::vector<CorpusFile>& Corpus() {
  static std::vector<CorpusFile> corpus;
  return corpus;
}

void LoadCorpus() {
  for (const char* directory : {"/usr/share/games/heroes/mod", "/usr/share/games/flobopuyo/sfx"}) {
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (entry.path().extension() == ".xm") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream stream(path, std::ios::binary);
      CorpusFile file{path.filename().string(),
                      {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}};
      if (MeasureSpan(file)) {
        Corpus().push_back(std::move(file));
      } else {
        std::fprintf(stderr, "%s: does not load or has no span; left out\n", path.c_str());
      }
    }
  }
}

void Register(const std::string& name, Renderer render, std::vector<const CorpusFile*> files) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, render, files](benchmark::State& state) { Render(state, name, render, files); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void PrintSummary() {
  std::printf("\n%-24s %-5s %9s %12s %12s %7s\n", "file", "span", "audio s", "Quandrel", "libxmp", "ratio");
  std::printf("%-24s %-5s %9s %12s %12s %7s\n", "", "", "", "ms CPU/s", "ms CPU/s", "xmp/Q");
  double oursCpu = 0, oursAudio = 0, peerCpu = 0, peerAudio = 0;
  for (const CorpusFile& file : Corpus()) {
    const auto ours = Results().find("Quandrel/" + file.name);
    const auto peer = Results().find("libxmp/" + file.name);
    if (ours == Results().end() || peer == Results().end()) continue;
    const double a = 1000 * ours->second.cpuSeconds / ours->second.audioSeconds;
    const double b = 1000 * peer->second.cpuSeconds / peer->second.audioSeconds;
    std::printf("%-24s %-5s %9.1f %12.3f %12.3f %7.2f\n", file.name.c_str(), file.ends ? "end" : "pass",
                static_cast<double>(file.spanFrames) / OutputRate, a, b, b / a);
    oursCpu += a * static_cast<double>(file.spanFrames);
    oursAudio += static_cast<double>(file.spanFrames);
    peerCpu += b * static_cast<double>(file.spanFrames);
    peerAudio += static_cast<double>(file.spanFrames);
  }
  if (oursAudio > 0) {
    const double a = oursCpu / oursAudio, b = peerCpu / peerAudio;
    std::printf("%-24s %-5s %9.1f %12.3f %12.3f %7.2f\n", "corpus (files)", "", oursAudio / OutputRate, a, b, b / a);
  }
  const auto corpusOurs = Results().find("Quandrel/corpus");
  const auto corpusPeer = Results().find("libxmp/corpus");
  if (corpusOurs != Results().end() && corpusPeer != Results().end()) {
    const double a = 1000 * corpusOurs->second.cpuSeconds / corpusOurs->second.audioSeconds;
    const double b = 1000 * corpusPeer->second.cpuSeconds / corpusPeer->second.audioSeconds;
    std::printf("%-24s %-5s %9s %12.3f %12.3f %7.2f\n", "corpus (one run)", "", "", a, b, b / a);
  }
}

}  // namespace

int main(int argc, char** argv) {
  LoadCorpus();
  std::vector<const CorpusFile*> all;
  for (const CorpusFile& file : Corpus()) {
    all.push_back(&file);
    Register("Quandrel/" + file.name, RenderQuandrel, {&file});
    Register("libxmp/" + file.name, RenderLibxmp, {&file});
  }
  Register("Quandrel/corpus", RenderQuandrel, all);
  Register("libxmp/corpus", RenderLibxmp, all);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
