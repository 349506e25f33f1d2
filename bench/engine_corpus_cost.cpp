// The engine alone on a corpus of XM modules, for every build, the Windows one under wine
// included: each module rendered from memory through its first pass by RenderBlock, as in
// render_corpus_benchmark but without the peers (which the Windows build does not have), in ms
// of the rendering thread's CPU per second of audio and in ms of wall time per second of audio.
//
//   engine_corpus_cost [--rounds N] [DIRECTORY | FILE]...
//
// The XM files in the directories given (and below them), or the files given; the open corpus
// when there are none. Loading is not timed. The corpus figures are the medians over N rounds
// (default 10). The wall time beside the CPU time shows whether wine's thread times can be
// trusted: pinned to an idle core, the two agree. The last line is `ms_per_audio_s KERNEL CPU
// WALL`, KERNEL being the mixer's forms the build picked.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "player/synth/mixer_cpu.h"
#include "player/synth/pitch.h"
#include "tests/support/open_corpus.h"
#include "tests/support/test_song.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

constexpr uint32_t FrameRate = 48000;  // the engine's own rate, as the Linux row

using namespace quandrel;

struct CorpusFile {
  std::string path;
  std::vector<uint8_t> bytes;
  int64_t spanFrames = 0;
};

double ThreadCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns units
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* Kernel() {
#if defined(QUANDREL_MIX_AVX512)
  if (useAvx512) return "AVX-512";
#endif
#if defined(QUANDREL_MIX_X86)
  return useAvx2 ? "AVX2" : useAvx ? "AVX" : useSse41 ? "SSE4.1" : "SSE2";
#else
  return "scalar";
#endif
}

bool IsModule(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".xm";
}

std::vector<std::string> ModulePaths(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return xm::OpenCorpusFiles();
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file(error) && IsModule(entry.path())) found.push_back(entry.path().string());
      }
      std::sort(found.begin(), found.end());
      paths.insert(paths.end(), found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(argument, error)) {
      paths.push_back(argument);
    } else {
      std::fprintf(stderr, "%s: no such file or directory; left out\n", argument.c_str());
    }
  }
  return paths;
}

// One pass: to the end of the order list or the first jump back to an order position played.
bool MeasureSpan(CorpusFile& file) {
  const auto loaded = xm::LoadFromMemory(file.bytes);
  if (!loaded->loaded) return false;
  constexpr int64_t Limit = int64_t{3600} * FrameRate;
  file.spanFrames = MeasureSongLength(loaded->model, loaded->playback, SongEnd{.passes = 1}, Limit, UINT64_MAX).frames;
  return file.spanFrames > 0;
}

struct Cost {
  double cpu = 0;
  double wall = 0;
};

Cost Render(const CorpusFile& file, OutputStream& stream) {
  static int32_t mix[2 * BlockFrames];
  const auto loaded = xm::LoadFromMemory(file.bytes, SongEnd{.passes = 1});
  const int64_t blocks = (file.spanFrames + BlockFrames - 1) / BlockFrames;
  const double cpu = ThreadCpuSeconds(), wall = WallSeconds();
  for (int64_t b = 0; b < blocks; ++b) {
    if (RenderBlock(loaded->model, loaded->playback, stream, mix) == BlockResult::SongEnded) break;
  }
  return {ThreadCpuSeconds() - cpu, WallSeconds() - wall};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t rounds = 10;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      rounds = 0;
      break;
    } else {
      arguments.emplace_back(argv[i]);
    }
  }
  if (rounds == 0) {
    std::fprintf(stderr, "usage: %s [--rounds N] [DIRECTORY | FILE]...\n", argv[0]);
    return 2;
  }
  std::vector<CorpusFile> corpus;
  double audio = 0;
  for (const std::string& path : ModulePaths(arguments)) {
    CorpusFile file{path, xm::ReadFileBytes(path)};
    if (!MeasureSpan(file)) {
      std::fprintf(stderr, "%s: does not load here or has no span; left out\n", path.c_str());
      continue;
    }
    audio += static_cast<double>(file.spanFrames) / FrameRate;
    corpus.push_back(std::move(file));
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "no module to render\n");
    return 1;
  }
  auto stream = std::make_unique<OutputStream>();
  std::vector<double> cpu, wall;
  for (size_t round = 0; round < rounds; ++round) {
    Cost total;
    for (const CorpusFile& file : corpus) {
      const Cost cost = Render(file, *stream);
      total.cpu += cost.cpu;
      total.wall += cost.wall;
    }
    cpu.push_back(1000 * total.cpu / audio);
    wall.push_back(1000 * total.wall / audio);
    std::printf("round %zu: %.4f ms CPU, %.4f ms wall per second of audio\n", round + 1, cpu.back(), wall.back());
  }
  std::printf("%zu files, %.1f s of audio, %zu rounds; the mixer's %s forms, %zu-bit build\n", corpus.size(), audio,
              rounds, Kernel(), 8 * sizeof(void*));
  std::printf("ms_per_audio_s %s %.4f %.4f\n", Kernel(), Median(cpu), Median(wall));
  return 0;
}
