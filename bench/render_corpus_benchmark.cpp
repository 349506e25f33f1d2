// Rendering cost on a corpus of XM modules: every module rendered from memory through its first
// pass by RenderBlock (the internal path) and by the library (quandrel_render_s16, 1024 frames a
// call) and, over the same number of frames, by libxmp and by libopenmpt (16-bit stereo, linear
// interpolation), as the rendering thread's CPU time per second of audio.
//
//   render_corpus_benchmark [--rounds N] [--rate HZ] [--benchmark_... flags] [DIRECTORY | FILE]...
//
// The XM files in the directories given (and below them), or the files given; the open corpus
// when there are none. Every engine renders at HZ (default 48000; libxmp takes up to 49170). The
// span of a module: one pass at that rate, as the renderer plays it by default: to the end of its
// order list, or up to its first jump back to an order position already played; the library's
// quandrel_get_length must give the same frames. Loading is not timed, nor the library's length
// probe (asked for before rendering, as a player showing the length does).
//
// A round renders the corpus once with each engine in turn, so that a change in the machine's
// load falls on all four alike; files and corpus are reported by their median over N rounds
// (default 10). The last three lines are `library/internal L`, `quandrel/libxmp R` and
// `quandrel/libopenmpt S`, the corpus ratios of CPU per second of audio (quandrel: the internal
// path).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <time.h>
#include <xmp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "include/quandrel/quandrel.h"
#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "player/synth/mixer_cpu.h"
#include "player/synth/output_rate.h"
#include "player/synth/pitch.h"
#include "tests/support/test_song.h"

namespace {

using namespace quandrel;

uint32_t frameRate = 48000;  // --rate

struct CorpusFile {
  std::string path;
  std::vector<uint8_t> bytes;
  int64_t spanFrames = 0;
  bool ends = false;
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double AudioSeconds(const CorpusFile& file) { return static_cast<double>(file.spanFrames) / frameRate; }

int64_t SpanBlocks(const CorpusFile& file) { return (file.spanFrames + BlockFrames - 1) / BlockFrames; }

// The span, from the sequencer alone at the rate: one pass, to the end of the order list or the
// first jump back to an order position already played, within the hour and the tick budget that
// bound the renderer's default pass.
bool MeasureSpan(CorpusFile& file) {
  const auto loaded = xm::LoadFromMemory(file.bytes);
  if (!loaded->loaded) return false;
  loaded->playback.rate = OutputRateOf(frameRate);
  const int64_t hour = int64_t{3600} * frameRate;
  const SongLength length =
      MeasureSongLength(loaded->model, loaded->playback, SongEnd{.passes = 1}, hour, LengthProbeTicks(loaded->model));
  file.ends = length.ended && !length.loops;
  file.spanFrames = length.frames;
  return length.frames > 0;
}

// The library's own length of the pass, to hold it to the span: -1 when it does not open.
int64_t LibraryFrames(const CorpusFile& file) {
  quandrel_song* song = quandrel_open_memory(file.bytes.data(), file.bytes.size(), frameRate, nullptr);
  quandrel_length length{};
  const bool told = song != nullptr && quandrel_get_length(song, &length) == QUANDREL_OK;
  quandrel_close(song);
  return told ? static_cast<int64_t>(length.frames) : -1;
}

// Each engine renders one file's span and returns the CPU seconds of rendering, or a negative
// value when it cannot play the file.
double RenderQuandrel(const CorpusFile& file) {
  static int32_t mix[2 * BlockFrames];
  const auto loaded = xm::LoadFromMemory(file.bytes);
  if (!loaded->loaded) return -1;
  loaded->playback.rate = OutputRateOf(frameRate);
  StartSong(loaded->model, loaded->playback, SongEnd{.passes = 1});
  auto stream = std::make_unique<OutputStream>();
  const int64_t blocks = SpanBlocks(file);
  const double start = ThreadCpuSeconds();
  for (int64_t b = 0; b < blocks; ++b) {
    if (RenderBlock(loaded->model, loaded->playback, *stream, mix) == BlockResult::SongEnded) break;
  }
  const double cpu = ThreadCpuSeconds() - start;
  benchmark::DoNotOptimize(stream->outputBuffer);
  return cpu;
}

// The library ends the pass itself, so it renders the span to the frame.
double RenderLibrary(const CorpusFile& file) {
  constexpr size_t CallFrames = 1024;
  static int16_t buffer[2 * CallFrames];
  quandrel_song* song = quandrel_open_memory(file.bytes.data(), file.bytes.size(), frameRate, nullptr);
  if (song == nullptr) return -1;
  // As a player that shows the length asks for it first: the pass's bound then needs no probe
  // of its own, and what is timed is the rendering, as for the internal path.
  quandrel_length length{};
  quandrel_get_length(song, &length);
  const auto span = static_cast<uint64_t>(file.spanFrames);
  uint64_t done = 0;
  const double start = ThreadCpuSeconds();
  while (done < span) {
    const size_t n = quandrel_render_s16(song, buffer, std::min<uint64_t>(CallFrames, span - done));
    if (n == 0) break;
    done += n;
  }
  const double cpu = done == span ? ThreadCpuSeconds() - start : -1;
  benchmark::DoNotOptimize(buffer);
  quandrel_close(song);
  return cpu;
}

double RenderLibxmp(const CorpusFile& file) {
  static int16_t buffer[2 * BlockFrames];
  xmp_context context = xmp_create_context();
  double cpu = -1;
  if (xmp_load_module_from_memory(context, file.bytes.data(), static_cast<long>(file.bytes.size())) == 0) {
    if (xmp_start_player(context, static_cast<int>(frameRate), 0) == 0) {
      xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
      const int64_t blocks = SpanBlocks(file);
      const double start = ThreadCpuSeconds();
      // Loop count 0: libxmp plays on past its own idea of the end, so the frame count is ours.
      int64_t b = 0;
      while (b < blocks && xmp_play_buffer(context, buffer, sizeof buffer, 0) == 0) ++b;
      cpu = b == blocks ? ThreadCpuSeconds() - start : -1;
      benchmark::DoNotOptimize(buffer);
      xmp_end_player(context);
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return cpu;
}

double RenderLibopenmpt(const CorpusFile& file) {
  static int16_t buffer[2 * BlockFrames];
  openmpt_module* module =
      openmpt_module_create_from_memory2(file.bytes.data(), file.bytes.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
  if (module == nullptr) return -1;
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
  openmpt_module_set_repeat_count(module, -1);  // on past its own idea of the end, as above
  const int64_t blocks = SpanBlocks(file);
  const double start = ThreadCpuSeconds();
  int64_t b = 0;
  while (b < blocks && openmpt_module_read_interleaved_stereo(module, static_cast<int32_t>(frameRate), BlockFrames,
                                                              buffer) == BlockFrames) {
    ++b;
  }
  const double cpu = b == blocks ? ThreadCpuSeconds() - start : -1;
  benchmark::DoNotOptimize(buffer);
  openmpt_module_destroy(module);
  return cpu;
}

struct Engine {
  const char* name;
  double (*render)(const CorpusFile&);
};
// "quandrel" is the internal path, as the summary's last lines name it.
constexpr Engine Engines[] = {{"quandrel", RenderQuandrel},
                              {"library", RenderLibrary},
                              {"libxmp", RenderLibxmp},
                              {"libopenmpt", RenderLibopenmpt}};
constexpr size_t EngineCount = std::size(Engines);
enum EngineIndex : size_t { Internal, Library, Libxmp, Libopenmpt };

std::vector<CorpusFile> corpus;
// cpu[engine][round][file]: CPU seconds; rounds that did not run (filtered out) stay empty.
std::vector<std::vector<std::vector<double>>> cpu;

bool IsModule(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".xm";
}

// The modules named on the command line: files as given, directories searched below them.
std::vector<std::filesystem::path> ModulePaths(const std::vector<std::string>& arguments) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file(error) && IsModule(entry.path())) found.push_back(entry.path());
      }
      if (error) std::fprintf(stderr, "%s: %s\n", argument.c_str(), error.message().c_str());
      std::sort(found.begin(), found.end());
      paths.insert(paths.end(), found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(argument, error)) {
      paths.emplace_back(argument);
    } else {
      std::fprintf(stderr, "%s: no such file or directory; left out\n", argument.c_str());
    }
  }
  return paths;
}

void LoadCorpus(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    std::ifstream stream(path, std::ios::binary);
    CorpusFile file{path.string(), {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}};
    if (!MeasureSpan(file)) {
      std::fprintf(stderr, "%s: does not load here or has no span; left out\n", path.c_str());
      continue;
    }
    if (const int64_t frames = LibraryFrames(file); frames != file.spanFrames) {
      std::fprintf(stderr, "%s: the library's pass is %lld frames, the engine's %lld; left out\n", path.c_str(),
                   static_cast<long long>(frames), static_cast<long long>(file.spanFrames));
      continue;
    }
    bool playable = true;
    for (const Engine& engine : Engines) {
      // A few blocks show whether the engine plays the file at all.
      CorpusFile probe = file;
      probe.spanFrames = std::min<int64_t>(probe.spanFrames, 4 * BlockFrames);
      if (engine.render(probe) < 0) {
        std::fprintf(stderr, "%s: %s cannot play it; left out\n", path.c_str(), engine.name);
        playable = false;
      }
    }
    if (playable) corpus.push_back(std::move(file));
  }
}

void RenderRound(benchmark::State& state, size_t engine, size_t round) {
  for (auto _ : state) {
    std::vector<double> seconds;
    for (const CorpusFile& file : corpus) {
      seconds.push_back(Engines[engine].render(file));
      if (seconds.back() < 0) {
        state.SkipWithError((file.path + ": the engine stopped before the span's end").c_str());
        return;
      }
    }
    double total = 0, audio = 0;
    for (size_t f = 0; f < corpus.size(); ++f) {
      total += seconds[f];
      audio += AudioSeconds(corpus[f]);
    }
    state.SetIterationTime(total);
    state.counters["cpu_ms_per_audio_s"] = 1000 * total / audio;
    cpu[engine][round] = std::move(seconds);
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Milliseconds of CPU per second of audio, the median over the rounds that ran, for one file or
// (file = -1) the whole corpus; 0 when none ran.
double CostOf(size_t engine, long file) {
  std::vector<double> perRound;
  for (const std::vector<double>& round : cpu[engine]) {
    if (round.empty()) continue;
    double seconds = 0, audio = 0;
    for (size_t f = 0; f < corpus.size(); ++f) {
      if (file >= 0 && static_cast<size_t>(file) != f) continue;
      seconds += round[f];
      audio += AudioSeconds(corpus[f]);
    }
    perRound.push_back(1000 * seconds / audio);
  }
  return Median(perRound);
}

void PrintSummary(size_t rounds) {
#if defined(QUANDREL_MIX_X86)
  const char* forms = useAvx2    ? "AVX2"
                      : useAvx   ? "AVX (the SSE4.1 mixer in VEX encoding; no AVX2)"
                      : useSse41 ? "SSE4.1 (no AVX)"
                                 : "SSE2 (no SSE4.1)";
#if defined(QUANDREL_MIX_AVX512)
  if (useAvx512) forms = "AVX-512 (AVX2 where it has none)";
#endif
#else
  const char* forms = "scalar";
#endif
  std::printf("\nms of CPU per second of audio at %u Hz, the median of %zu round%s; Quandrel's mixer in its %s forms\n",
              frameRate, rounds, rounds == 1 ? "" : "s", forms);
  std::printf("%-28s %-4s %8s %9s %9s %9s %10s %7s %7s %7s\n", "file", "span", "audio s", "internal", "library",
              "libxmp", "libopenmpt", "lib/int", "Q/xmp", "Q/mpt");
  // Costs and ratios only where the engines ran (a benchmark filter may leave some out).
  const auto number = [](double value) {
    char text[32] = "n/a";
    if (value > 0) std::snprintf(text, sizeof text, "%.3f", value);
    return std::string(text);
  };
  const auto ratio = [&number](double a, double b) { return number(a > 0 && b > 0 ? a / b : 0); };
  const auto row = [&](const std::string& name, const char* span, double audio, long file) {
    const double q = CostOf(Internal, file), l = CostOf(Library, file), x = CostOf(Libxmp, file),
                 m = CostOf(Libopenmpt, file);
    std::printf("%-28s %-4s %8.1f %9s %9s %9s %10s %7s %7s %7s\n", name.c_str(), span, audio, number(q).c_str(),
                number(l).c_str(), number(x).c_str(), number(m).c_str(), ratio(l, q).c_str(), ratio(q, x).c_str(),
                ratio(q, m).c_str());
  };
  double audio = 0;
  for (size_t f = 0; f < corpus.size(); ++f) {
    const std::string name = std::filesystem::path(corpus[f].path).filename().string();
    row(name, corpus[f].ends ? "end" : "pass", AudioSeconds(corpus[f]), static_cast<long>(f));
    audio += AudioSeconds(corpus[f]);
  }
  row("corpus (" + std::to_string(corpus.size()) + " files)", "", audio, -1);
  std::printf("library/internal %s\n", ratio(CostOf(Library, -1), CostOf(Internal, -1)).c_str());
  std::printf("quandrel/libxmp %s\n", ratio(CostOf(Internal, -1), CostOf(Libxmp, -1)).c_str());
  std::printf("quandrel/libopenmpt %s\n", ratio(CostOf(Internal, -1), CostOf(Libopenmpt, -1)).c_str());
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--rounds N] [--rate HZ] [--benchmark_... flags] [DIRECTORY | FILE]...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // takes out its own flags
  size_t rounds = 10;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::strtoul(argv[++i], nullptr, 10);
      if (rounds == 0) return Usage(argv[0]);
    } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      const unsigned long rate = std::strtoul(argv[++i], nullptr, 10);
      if (rate < LowestFrameRate || rate > HighestFrameRate) return Usage(argv[0]);
      if (rate > XMP_MAX_SRATE) {
        std::fprintf(stderr, "%s: libxmp renders at %d Hz at most\n", argv[0], XMP_MAX_SRATE);
        return 2;
      }
      frameRate = static_cast<uint32_t>(rate);
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      return Usage(argv[0]);
    } else {
      arguments.emplace_back(argv[i]);
    }
  }
  if (arguments.empty()) arguments = {"/usr/share/games/heroes/mod", "/usr/share/games/flobopuyo/sfx"};
  LoadCorpus(ModulePaths(arguments));
  if (corpus.empty()) {
    std::fprintf(stderr, "no module to render\n");
    return 1;
  }

  cpu.assign(EngineCount, std::vector<std::vector<double>>(rounds));
  for (size_t round = 0; round < rounds; ++round) {
    for (size_t engine = 0; engine < EngineCount; ++engine) {
      const std::string name = "round" + std::to_string(round + 1) + "/" + Engines[engine].name;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [engine, round](benchmark::State& state) { RenderRound(state, engine, round); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(rounds);
  return 0;
}
