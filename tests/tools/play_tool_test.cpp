// quandrel-play as a program: a play list of one pass each, one line per problem with its own exit
// status, the songs' facts and a status line a second without a terminal, and on a pseudo-terminal
// of the test's own the keys and the terminal given back after Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/version.h"
#include "tests/support/sound_faults.h"
#include "tests/support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

// Polls `done` for about `seconds`.
bool WaitFor(double seconds, const std::function<bool()>& done) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The exit status of a child, or -1 when it had to be killed after `seconds` (or died of a signal).
int WaitForExit(pid_t child, double seconds) {
  int status = 0;
  if (!WaitFor(seconds, [&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs in a forked child: the environment, then the player with `arguments`.
[[noreturn]] void ExecPlayer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  for (const std::string& setting : environment) {
    const size_t equals = setting.find('=');
    ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  std::vector<char*> argv{const_cast<char*>(QUANDREL_PLAY_TOOL)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(QUANDREL_PLAY_TOOL, argv.data());
  ::_exit(127);
}

struct PlayTool : testing::Test {
  // Of this process, so that several builds may run their tests at once.
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-play-tool-test-" + std::to_string(getpid()));
  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  // Starts the player without a terminal, by default on SDL's dummy driver (real-time pacing,
  // nothing audible), its output going to files of the test's own.
  pid_t Start(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {"SDL_AUDIODRIVER=dummy"}) {
    const std::string out = (directory / "stdout").string(), err = (directory / "stderr").string();
    const pid_t child = ::fork();
    if (child == 0) {
      const int input = ::open("/dev/null", O_RDONLY);
      ::dup2(input, STDIN_FILENO);
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      ExecPlayer(arguments, environment);
    }
    return child;
  }
  // Its exit status; -1 when it did not end within 20 seconds.
  int Run(const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment = {"SDL_AUDIODRIVER=dummy"}) {
    return WaitForExit(Start(arguments, environment), 20);
  }

  std::string Output(const char* name) {
    std::ifstream file(directory / name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Lines(const char* name) {
    std::istringstream text(Output(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // A song of one note, named `title`: `rows` rows of 6 ticks at 960 frames (0.12 s each), the
  // last of which jumps back to the first (B00) when `jumpsBack` is set, so that only a pass
  // ends it.
  fs::path WriteModule(const std::string& title, uint16_t rows, bool jumpsBack = false, uint16_t speed = 6) {
    xm::ModuleDescription description;
    description.name = title;
    description.channelWord = 1;
    description.tempo = speed;
    description.patterns[0].rows = rows;
    description.patterns[0].cells.assign(rows, {});
    description.patterns[0].cells[0] = {.note = 49, .instrument = 1};
    if (jumpsBack) description.patterns[0].cells[rows - 1].effect = 0xB;
    xm::InstrumentDescription instrument;
    xm::SampleDescription sample;
    sample.data = xm::DeltaCode8(std::vector<int8_t>(32, 60));
    sample.type = 1;
    sample.loopLength = 32;
    instrument.samples = {sample};
    description.instruments = {instrument};
    return WriteBytes(title + ".xm", xm::BuildModule(description));
  }
  fs::path WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path file = directory / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // 20 ms: one row of one tick, shorter than the device's buffer.
  fs::path WriteTinyModule() { return WriteModule("tiny", 1, false, 1); }
  // 2.4 s, and it jumps back at its end.
  fs::path WriteJumpingModule() { return WriteModule("jumps back", 20, true); }
};

std::string Facts(const fs::path& module, const std::string& rest) { return module.string() + ": " + rest; }

TEST_F(PlayTool, PlaysTheListInOrderOnePassEachWithTheFactsAndALineASecond) {
  const fs::path tiny = WriteTinyModule(), jumping = WriteJumpingModule();
  ASSERT_EQ(Run({tiny.string(), jumping.string()}), 0) << Output("stderr");
  EXPECT_EQ(Output("stderr"), "");
  const auto lines = Lines("stdout");
  ASSERT_GE(lines.size(), 2u) << Output("stdout");
  EXPECT_EQ(lines[0], Facts(tiny,
                            "\"tiny\", 1 order positions, 1 channels, 1 patterns, 1 instruments, "
                            "one pass: 0:00.0, to the end of the song"));
  const auto second = std::find(lines.begin(), lines.end(),
                                Facts(jumping,
                                      "\"jumps back\", 1 order positions, 1 channels, 1 patterns, "
                                      "1 instruments, one pass: 0:02.4; the song loops there: order 0 "
                                      "row 19 goes back to order 0 row 0"));
  ASSERT_NE(second, lines.end()) << Output("stdout");
  const auto statusLines = std::count_if(
      second, lines.end(), [](const std::string& line) { return line.rfind("\"jumps back\" order 0 row ", 0) == 0; });
  EXPECT_GE(statusLines, 2) << Output("stdout");
  EXPECT_LE(statusLines, 4) << "one line a second";
}

// One line per file that cannot be played; the others still play, and the first problem's status
// is the exit status. No sound device ends it all.
TEST_F(PlayTool, EachReasonNotToPlayIsOneLineWithItsOwnStatus) {
  const fs::path tiny = WriteTinyModule();
  std::ofstream(directory / "text.xm") << "plain text";
  xm::ModuleDescription noChannels;
  noChannels.channelWord = 0;
  const std::string empty = WriteBytes("no-channels.xm", xm::BuildModule(noChannels)).string();
  const std::string text = (directory / "text.xm").string(), missing = (directory / "missing.xm").string(),
                    folder = directory.string();
  const std::string noDevice = "ALSA_CONFIG_PATH=" + (directory / "alsa.conf").string();
  std::ofstream(directory / "alsa.conf") << "# no devices\n";
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
    std::vector<std::string> lines;
    bool tinyPlays;
  } cases[] = {
      {{missing, tiny}, {"SDL_AUDIODRIVER=dummy"}, 66, {"quandrel-play: " + missing + ": no such file"}, true},
      {{folder, tiny}, {"SDL_AUDIODRIVER=dummy"}, 66, {"quandrel-play: " + folder + ": it is a directory"}, true},
      {{text, tiny},
       {"SDL_AUDIODRIVER=dummy"},
       65,
       {"quandrel-play: " + text + ": not an XM module (it does not begin as one)"},
       true},
      {{tiny, empty},
       {"SDL_AUDIODRIVER=dummy"},
       65,
       {"quandrel-play: " + empty + ": not a playable XM module (the channel count is 0 or above 64)"},
       true},
      {{text, missing, tiny},
       {"SDL_AUDIODRIVER=dummy"},
       65,
       {"quandrel-play: " + text + ": not an XM module (it does not begin as one)",
        "quandrel-play: " + missing + ": no such file"},
       true},
      {{tiny, tiny},
       {"SDL_AUDIODRIVER=alsa", noDevice},
       69,
       {"quandrel-play: cannot play sound: no sound card was found"},
       false},
      {{"--no-such-option", tiny}, {"SDL_AUDIODRIVER=dummy"}, 2, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    EXPECT_EQ(Run(c.arguments, c.environment), c.status);
    if (!c.lines.empty()) {
      EXPECT_EQ(Lines("stderr"), c.lines);
    }  // else CLI11's own words
    const bool tinyPlayed = Output("stdout").find(tiny.string() + ": \"tiny\"") != std::string::npos;
    EXPECT_EQ(tinyPlayed, c.tinyPlays) << Output("stdout");
  }
}

// --loop plays on past the song's end (and its jump back) until a signal ends it, cleanly.
TEST_F(PlayTool, LoopPlaysOnUntilASignalEndsIt) {
  const fs::path jumping = WriteJumpingModule();
  const pid_t player = Start({"--loop", jumping.string()});
  ASSERT_GT(player, 0);
  // Two and a half passes: still playing, and still telling where.
  EXPECT_TRUE(WaitFor(10, [&] { return Lines("stdout").size() >= 7; })) << Output("stdout");
  EXPECT_EQ(::kill(player, 0), 0) << "still playing";
  ::kill(player, SIGTERM);
  EXPECT_EQ(WaitForExit(player, 5), 143);
  const auto lines = Lines("stdout");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("; played again and again (--loop)"), std::string::npos) << lines[0];
  EXPECT_EQ(Output("stderr"), "");
}

// Without a terminal: one line when the sound server goes away, one when it is back, and the
// player plays on meanwhile.
TEST_F(PlayTool, SaysWhenTheSoundGoesAndComesBack) {
  const fs::path module = WriteJumpingModule();
  sound_faults::PrivateSoundServer server(directory / "server");
  ASSERT_TRUE(server.Start());
  const pid_t player =
      Start({"--loop", module.string()}, {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=" + server.Address()});
  ASSERT_GT(player, 0);
  EXPECT_TRUE(WaitFor(10, [&] { return Output("stdout").find("\"jumps back\" order 0") != std::string::npos; }));
  server.Stop();
  EXPECT_TRUE(WaitFor(5, [&] { return !Output("stderr").empty(); }));
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(WaitFor(15, [&] { return Lines("stderr").size() >= 2; }));
  EXPECT_EQ(::kill(player, 0), 0) << "still playing";
  ::kill(player, SIGTERM);
  EXPECT_EQ(WaitForExit(player, 5), 143);
  const auto lines = Lines("stderr");
  ASSERT_EQ(lines.size(), 2u) << Output("stderr");
  EXPECT_EQ(lines[0], "quandrel-play: sound stopped: the sound server went away; waiting for it to come back");
  EXPECT_EQ(lines[1], "quandrel-play: the sound is back: playing on");
}

TEST_F(PlayTool, TellsItsVersion) {
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(Output("stdout"), "quandrel-play " QUANDREL_VERSION "\n");
}

// The player on a pseudo-terminal the test makes: everything it draws, and the terminal's modes
// as the player leaves them.
class OnTerminal {
 public:
  OnTerminal() {
    const winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (ok_) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~OnTerminal() {
    if (child_ > 0) WaitForExit(child_, 0);
    ::close(master_);
    ::close(slave_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  bool ok() const { return ok_; }
  void Start(const std::vector<std::string>& arguments) {
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave_, stream);
      ::close(master_);
      ExecPlayer(arguments, {"SDL_AUDIODRIVER=dummy", "TERM=xterm"});
    }
  }
  // Waits until `text` is drawn after what has been seen so far.
  bool WaitForDrawn(const std::string& text) {
    const size_t from = drawn_.size();
    return WaitFor(10, [&] {
      Read();
      return drawn_.find(text, from) != std::string::npos;
    });
  }
  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  int ExitStatus() {
    const int status = WaitForExit(child_, 10);
    child_ = -1;
    Read();
    return status;
  }
  termios Modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
  }
  const std::string& drawn() const { return drawn_; }

 private:
  void Read() {
    char chunk[4096];
    for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) drawn_.append(chunk, static_cast<size_t>(n));
  }

  int master_ = -1, slave_ = -1;
  bool ok_ = false;
  pid_t child_ = -1;
  std::string drawn_;
};

// n and p move through the list, Ctrl-C ends the player with 130 and leaves the terminal as it
// found it: echo and line editing on, the cursor shown again.
TEST_F(PlayTool, OnATerminalKeysMoveThroughTheListAndCtrlCGivesTheTerminalBack) {
  // Titles that differ in every character, so that each redraw writes the whole title.
  const fs::path first = WriteModule("ABCDEFGHIJ", 20, true), second = WriteModule("KLMNOPQRST", 20, true);
  OnTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.Start({"--loop", first.string(), second.string()});
  ASSERT_TRUE(terminal.WaitForDrawn("ABCDEFGHIJ")) << terminal.drawn();
  EXPECT_EQ(terminal.Modes().c_lflag & ECHO, 0u) << "the player has the terminal";
  terminal.Type("n");
  EXPECT_TRUE(terminal.WaitForDrawn("KLMNOPQRST")) << terminal.drawn();
  terminal.Type("p");
  EXPECT_TRUE(terminal.WaitForDrawn("ABCDEFGHIJ")) << terminal.drawn();
  terminal.Type("\x03");
  EXPECT_EQ(terminal.ExitStatus(), 130);
  const termios modes = terminal.Modes();
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  const std::string& drawn = terminal.drawn();
  const size_t hidden = drawn.rfind("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  EXPECT_NE(drawn.find("\x1b[?25h", hidden), std::string::npos) << "the cursor is shown again";
}

}  // namespace
