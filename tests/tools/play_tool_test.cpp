// quandrel-play without a terminal: one status line a second, and it ends with the song.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

struct PlayTool : testing::Test {
  // Of this process, so that several builds may run their tests at once.
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-play-tool-test-" + std::to_string(getpid()));
  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }
  // Runs the player on SDL's disk driver (real-time pacing, nothing audible).
  int Run(const std::string& arguments) {
    const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null " + std::string(QUANDREL_PLAY_TOOL) +
                                " " + arguments + " </dev/null >" + (directory / "stdout").string() + " 2>" +
                                (directory / "stderr").string();
    return std::system(command.c_str());
  }
  std::string Output(const char* name) {
    std::ifstream file(directory / name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

TEST_F(PlayTool, PlaysASongToItsEndWithAStatusLineASecond) {
  xm::ModuleDescription description;
  description.name = "two seconds";
  description.channelWord = 1;
  description.patterns[0].rows = 20;  // 20 rows of 6 ticks at 960 frames: 2.4 s
  description.patterns[0].cells.assign(20, {});
  description.patterns[0].cells[0] = {.note = 49, .instrument = 1};
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  sample.data = xm::DeltaCode8(std::vector<int8_t>(32, 60));
  sample.type = 1;
  sample.loopLength = 32;
  instrument.samples = {sample};
  description.instruments = {instrument};
  const auto bytes = xm::BuildModule(description);
  const fs::path module = directory / "short.xm";
  std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  for (const char* mode : {"", "--memory"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Run(module.string() + " --stop-at-end " + mode), 0) << Output("stderr");
    const std::string out = Output("stdout");
    EXPECT_NE(out.find("\"two seconds\" order 0 row "), std::string::npos) << out;
    const auto lines = std::count(out.begin(), out.end(), '\n');
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 4) << "one line a second";
  }
}

TEST_F(PlayTool, AFileItCannotPlayIsOneLineAndAFailure) {
  std::ofstream(directory / "text.xm") << "plain text";
  EXPECT_NE(Run((directory / "text.xm").string()), 0);
  // SDL's disk driver announces itself on stderr; everything else is the tool's.
  std::istringstream errors(Output("stderr"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(errors, line);) {
    if (line.rfind("CRITICAL:", 0) != 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("text.xm: cannot be played"), std::string::npos) << lines[0];
}

}  // namespace
