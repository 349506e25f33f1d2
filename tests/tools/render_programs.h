// What the tests of quandrel-render's sound files share: a fixture whose left and right differ, its
// frames as RenderBlock gives them, and running the tool and the decoders as programs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "player/sample_conversion.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

extern char** environ;

namespace render_programs {

namespace fs = std::filesystem;

// One cycle of a looped 16-bit wave, as the XM builder stores it.
inline xm::SampleDescription LoopedWave(const std::vector<int16_t>& cycle, uint8_t panning) {
  xm::SampleDescription sample;
  sample.data = xm::DeltaCode16(cycle);
  sample.type = 0x10 | 1;  // 16-bit, forward loop
  sample.loopLength = static_cast<uint32_t>(2 * cycle.size());
  sample.panning = panning;
  return sample;
}

// Two channels panned hard left and right, each with a wave and a tune of its own (a rising one
// on the left, a bass line on the right): a swapped or mono-folded output differs from it.
// Smooth waves, so that the lossy encoders keep nearly all of it. One pass is 7.68 s.
inline xm::ModuleDescription TwoSidedModule() {
  xm::ModuleDescription description;
  description.name = "two sides";
  description.channelWord = 2;
  description.patterns[0].cells.assign(64 * 2, {});
  for (int row = 0; row < 64; row += 4) {
    description.patterns[0].cells[row * 2] = {.note = static_cast<uint8_t>(49 + (row / 4) % 8), .instrument = 1};
  }
  for (int row = 2; row < 64; row += 8) {
    description.patterns[0].cells[row * 2 + 1] = {.note = static_cast<uint8_t>(25 + (row / 8) % 3 * 5),
                                                  .instrument = 2};
  }
  std::vector<int16_t> rounded(64), triangle(64);
  for (size_t i = 0; i < 64; ++i) {
    const double phase = 2 * 3.14159265358979 * static_cast<double>(i) / 64;
    rounded[i] = static_cast<int16_t>(14000 * std::sin(phase) + 5000 * std::sin(2 * phase));
    const int step = static_cast<int>(i % 32) * 1125;
    triangle[i] = static_cast<int16_t>(i < 32 ? -18000 + step : 18000 - step);
  }
  xm::InstrumentDescription left, right;
  left.samples = {LoopedWave(rounded, 0)};
  right.samples = {LoopedWave(triangle, 255)};
  description.instruments = {left, right};
  return description;
}

// The module's frames as RenderBlock gives them for one pass, the last block up to the song's end.
inline std::string ExpectedRender(const xm::ModuleDescription& description) {
  auto loaded = xm::LoadFromMemory(xm::BuildModule(description), quandrel::SongEnd{.passes = 1});
  EXPECT_TRUE(loaded->loaded);
  auto stream = std::make_unique<quandrel::OutputStream>();
  std::string expected;
  for (;;) {
    const uint32_t block = stream->nextBlock;
    if (RenderBlock(loaded->model, loaded->playback, *stream, quandrel::mixBuffer) ==
        quandrel::BlockResult::SongEnded) {
      uint8_t last[quandrel::BlockBytes];
      uint32_t left = 0, right = 0;
      quandrel::ConvertMixBlock(quandrel::mixBuffer, quandrel::UnityVolume, last, left, right);
      expected.append(reinterpret_cast<const char*>(last), stream->framesBeforeEnd * 4);
      return expected;
    }
    expected.append(reinterpret_cast<const char*>(stream->outputBuffer + block * quandrel::BlockBytes),
                    quandrel::BlockBytes);
  }
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The names in a directory, sorted: a leftover temporary file shows here.
inline std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The tool's lines that tell a problem.
inline std::vector<std::string> Problems(const std::string& errors) {
  std::vector<std::string> problems;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("quandrel-render: ", 0) == 0) problems.push_back(line);
  }
  return problems;
}

// Starts a program (the tool by its path, a decoder by its name on PATH) with its standard input,
// output and errors on the descriptors given, and TMPDIR in the test's own directory; -1 with a
// failure recorded when it cannot start (a decoder scripts/setup has not installed).
inline pid_t Start(std::vector<std::string> words, int in, int out, int errors, const fs::path& temporary) {
  // What posix_spawn takes: the strings' characters, then a null pointer.
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  };
  std::vector<char*> argv = pointers(words);
  std::vector<std::string> settings{"TMPDIR=" + temporary.string()};
  for (char** variable = environ; *variable; ++variable) {
    if (std::strncmp(*variable, "TMPDIR=", 7) != 0) settings.emplace_back(*variable);
  }
  std::vector<char*> envp = pointers(settings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  pid_t pid = -1;
  const int failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(failure, 0) << words[0] << " cannot start (" << std::strerror(failure)
                        << "); scripts/setup installs the decoders";
  return failure == 0 ? pid : -1;
}

// The exit status as a shell shows it: the code, or 128 + the signal that ended the process.
inline int Wait(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int OpenForWriting(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// A directory of the test's own, by the test's name and this process, so that several builds may
// run their tests at once; `temporary` is the programs' TMPDIR, which must stay empty.
struct ProgramTest : testing::Test {
  fs::path directory;
  fs::path temporary;
  fs::path nothing;  // the programs' standard input: an empty file

  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's names hold slashes: one directory all the same.
    std::string name = std::string("quandrel-") + test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    directory = fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()));
    temporary = directory / "tmp";
    nothing = directory / "nothing";
    fs::remove_all(directory);
    fs::create_directories(temporary);
    WriteAll(nothing, "");
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(temporary)) << "nothing is left in TMPDIR";
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  struct Result {
    int status;
    std::string errors;
  };

  // Runs a program to its end, its output into `out` and its errors into a file of the test's;
  // with `fileSizeLimit`, the files it writes cannot grow beyond that many bytes.
  Result Run(const std::vector<std::string>& words, const fs::path& out, std::optional<rlim_t> fileSizeLimit = {}) {
    const fs::path errorPath = directory / "stderr";
    const int in = open(nothing.c_str(), O_RDONLY | O_CLOEXEC);
    const int output = OpenForWriting(out);
    const int errors = OpenForWriting(errorPath);
    // The program inherits the limit; this process writes nothing while it holds.
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    if (fileSizeLimit) {
      const rlimit limited{*fileSizeLimit, kept.rlim_max};
      EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    const pid_t pid = Start(words, in, output, errors, temporary);
    if (fileSizeLimit) setrlimit(RLIMIT_FSIZE, &kept);
    close(in);
    close(output);
    close(errors);
    const int status = Wait(pid);
    return {status, ReadAll(errorPath)};
  }

  static std::vector<std::string> Tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{QUANDREL_RENDER_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  }

  void WriteModule(const fs::path& path, const xm::ModuleDescription& description) const {
    const std::vector<uint8_t> bytes = xm::BuildModule(description);
    WriteAll(path, std::string(bytes.begin(), bytes.end()));
  }
};

}  // namespace render_programs
