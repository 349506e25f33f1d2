// quandrel-play without a terminal: one status line a second, and it ends with the song.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/version.h"
#include "tests/support/sound_faults.h"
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
  // Runs the player, by default on SDL's dummy driver (real-time pacing, nothing audible); its
  // exit status.
  int Run(const std::string& arguments, const std::string& environment = "SDL_AUDIODRIVER=dummy") {
    const std::string command = environment + " " + std::string(QUANDREL_PLAY_TOOL) + " " + arguments +
                                " </dev/null >" + (directory / "stdout").string() + " 2>" +
                                (directory / "stderr").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> ErrorLines() {
    std::istringstream errors(Output("stderr"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(errors, line);) lines.push_back(line);
    return lines;
  }
  std::string Output(const char* name) {
    std::ifstream file(directory / name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // A 2.4 s song of one note.
  fs::path WriteShortModule() {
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
    return module;
  }
};

TEST_F(PlayTool, PlaysASongToItsEndWithAStatusLineASecond) {
  const fs::path module = WriteShortModule();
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

// Each cause of silence has its own line and exit status.
TEST_F(PlayTool, EachReasonNotToPlayIsOneLineWithItsOwnStatus) {
  std::ofstream(directory / "text.xm") << "plain text";
  std::ofstream(directory / "alsa.conf") << "# no devices\n";
  const std::string text = (directory / "text.xm").string(), missing = (directory / "missing.xm").string();
  const std::string noDevice = "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=" + (directory / "alsa.conf").string();
  const struct {
    std::string arguments, environment;
    int status;
    std::string line;
  } cases[] = {
      {missing, "SDL_AUDIODRIVER=dummy", 66,
       "quandrel-play: " + missing + ": cannot be read: No such file or directory"},
      {missing + " --memory", noDevice, 66,
       "quandrel-play: " + missing + ": cannot be read: No such file or directory"},
      {text, noDevice, 69, "quandrel-play: cannot play sound: no sound card was found"},
      {text, "SDL_AUDIODRIVER=dummy", 1, "quandrel-play: " + text + ": cannot be played (not a playable XM module)"},
      {"--no-such-option " + text, "SDL_AUDIODRIVER=dummy", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.arguments);
    EXPECT_EQ(Run(c.arguments, c.environment), c.status);
    const auto lines = ErrorLines();
    if (c.line.empty()) continue;  // CLI11's own words
    ASSERT_EQ(lines.size(), 1u) << Output("stderr");
    EXPECT_EQ(lines[0], c.line);
  }
}

// Polls `done` for about `seconds`.
template <typename Done>
bool WaitFor(double seconds, Done done) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Without a terminal: one line when the sound server goes away, one when it is back, and the
// player plays on meanwhile.
TEST_F(PlayTool, SaysWhenTheSoundGoesAndComesBack) {
  const fs::path module = WriteShortModule();
  sound_faults::PrivateSoundServer server(directory / "server");
  ASSERT_TRUE(server.Start());
  const fs::path pidFile = directory / "pid";
  // In the background, looping the song until it is told to end.
  const std::string command = "SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=" + server.Address() + " " + QUANDREL_PLAY_TOOL +
                              " " + module.string() + " </dev/null >" + (directory / "stdout").string() + " 2>" +
                              (directory / "stderr").string() + " & echo $! >" + pidFile.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  pid_t player = 0;
  std::ifstream(pidFile) >> player;
  ASSERT_GT(player, 0);
  EXPECT_TRUE(WaitFor(10, [&] { return Output("stdout").find("\"two seconds\" order 0") != std::string::npos; }));
  server.Stop();
  EXPECT_TRUE(WaitFor(5, [&] { return !Output("stderr").empty(); }));
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(WaitFor(15, [&] { return ErrorLines().size() >= 2; }));
  EXPECT_EQ(::kill(player, 0), 0) << "still playing";
  ::kill(player, SIGTERM);
  EXPECT_TRUE(WaitFor(5, [&] { return ::kill(player, 0) != 0; }));
  const auto lines = ErrorLines();
  ASSERT_EQ(lines.size(), 2u) << Output("stderr");
  EXPECT_EQ(lines[0], "quandrel-play: sound stopped: the sound server went away; waiting for it to come back");
  EXPECT_EQ(lines[1], "quandrel-play: the sound is back: playing on");
}

TEST_F(PlayTool, TellsItsVersion) {
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_EQ(Output("stdout"), "quandrel-play " QUANDREL_VERSION "\n");
}

}  // namespace
