// quandrel-play as a program: a play list of one pass each, one line per problem with its own exit
// status, the songs' facts, a status line a second and a closing line per song without a
// terminal, its command line, and on a pseudo-terminal of the test's own what the screen shows,
// the keys, the lines left behind and the terminal given back after a stop signal, by which it
// then dies, so that a shell loop around it stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

std::string Exited(int status) { return "exited with " + std::to_string(status); }
std::string Signaled(int signal) { return std::string("killed by SIG") + sigabbrev_np(signal); }

// How a child ended (Exited or Signaled), or "still running" when it had to be killed after
// `seconds`.
std::string WaitForEnd(pid_t child, double seconds) {
  int status = 0;
  if (!WaitFor(seconds, [&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return "still running";
  }
  return WIFSIGNALED(status) ? Signaled(WTERMSIG(status)) : Exited(WEXITSTATUS(status));
}

// Runs in a forked child: the environment, then `program` with `arguments`.
[[noreturn]] void Exec(const char* program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  for (const std::string& setting : environment) {
    const size_t equals = setting.find('=');
    ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program, argv.data());
  ::_exit(127);
}

[[noreturn]] void ExecPlayer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  Exec(QUANDREL_PLAY_TOOL, arguments, environment);
}

// Whether `text` reads as `pattern`, in which %d stands for one or more digits and %* for any text.
bool Like(std::string_view text, std::string_view pattern) {
  if (pattern.starts_with("%*")) {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (Like(text.substr(skip), pattern.substr(2))) return true;
    }
    return false;
  }
  if (pattern.starts_with("%d")) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    for (size_t n = digits; n > 0; --n) {
      if (Like(text.substr(n), pattern.substr(2))) return true;
    }
    return false;
  }
  if (pattern.empty() || text.empty()) return pattern.empty() && text.empty();
  return text[0] == pattern[0] && Like(text.substr(1), pattern.substr(1));
}

// The line a song leaves once it is over: its facts, "; played M:SS.T", then `rest`.
bool IsPlayedLine(const std::string& line, const std::string& facts, const std::string& rest) {
  return Like(line, facts + "; played %d:%d.%d" + rest);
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
    return StartProgram(QUANDREL_PLAY_TOOL, arguments, environment);
  }
  // Any program so; with `ownGroup` in a process group of its own, as a shell starts a job.
  pid_t StartProgram(const char* program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, bool ownGroup = false) {
    const std::string out = (directory / "stdout").string(), err = (directory / "stderr").string();
    // Emptied here, so that nothing of a child before is read while this one starts.
    for (const std::string& file : {out, err}) std::ofstream(file).close();
    const pid_t child = ::fork();
    if (child == 0) {
      if (ownGroup) ::setpgid(0, 0);
      const int input = ::open("/dev/null", O_RDONLY);
      ::dup2(input, STDIN_FILENO);
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      Exec(program, arguments, environment);
    }
    if (ownGroup) ::setpgid(child, child);  // either side may come first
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

  // A song of one note, named `title`: `orders` order positions of the same pattern of `rows` rows
  // of 6 ticks at 960 frames (0.12 s each), the last of which jumps back to the first (B00) when
  // `jumpsBack` is set, so that only a pass ends it.
  fs::path WriteModule(const std::string& title, uint16_t rows, bool jumpsBack = false, uint16_t speed = 6,
                       uint16_t orders = 1) {
    xm::ModuleDescription description;
    description.name = title;
    description.channelWord = 1;
    description.tempo = speed;
    description.songLength = orders;
    description.orders.assign(orders, 0);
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

// The start of each song's lines without a terminal: its facts, and after them its counts.
const std::string TinyCounts = "\"tiny\", 1 order positions, 1 channels, 1 patterns, 1 instruments";
const std::string JumpingCounts = "\"jumps back\", 1 order positions, 1 channels, 1 patterns, 1 instruments";

TEST_F(PlayTool, PlaysTheListInOrderOnePassEachWithTheFactsALineASecondAndHowEachEnded) {
  const fs::path tiny = WriteTinyModule(), jumping = WriteJumpingModule();
  ASSERT_EQ(Run({tiny.string(), jumping.string()}), 0) << Output("stderr");
  EXPECT_EQ(Output("stderr"), "");
  const auto lines = Lines("stdout");
  ASSERT_GE(lines.size(), 4u) << Output("stdout");
  EXPECT_EQ(lines[0], Facts(tiny, TinyCounts + ", one pass: 0:00.0, to the end of the song"));
  const auto second = std::find(lines.begin(), lines.end(),
                                Facts(jumping, JumpingCounts + ", one pass: 0:02.4; the song loops there: order 0 "
                                                               "row 19 goes back to order 0 row 0"));
  ASSERT_NE(second, lines.end()) << Output("stdout");
  EXPECT_NE(std::find(lines.begin(), second, Facts(tiny, TinyCounts + "; played 0:00.0 of 0:00.0, to its end")), second)
      << "the tiny song's closing line comes before the next song";
  EXPECT_EQ(lines.back(), Facts(jumping, JumpingCounts + "; played 0:02.4 of 0:02.4, to its end"));
  // The time out of the pass's, speed, BPM and the channels sounding, once a second.
  const std::string status =
      "\"jumps back\" order 0 row %d 0:0%d.%d / 0:02.4 speed 6 BPM 125 channels sounding 1 of 1 levels %d/%d";
  const auto statusLines =
      std::count_if(second, lines.end(), [&](const std::string& line) { return Like(line, status); });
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    EXPECT_EQ(Run(c.arguments, c.environment), c.status);
    EXPECT_EQ(Lines("stderr"), c.lines);
    const bool tinyPlayed = Output("stdout").find(tiny.string() + ": \"tiny\"") != std::string::npos;
    EXPECT_EQ(tinyPlayed, c.tinyPlays) << Output("stdout");
  }
}

// A wrong command line: one line naming the program and pointing to --help, status 2, and nothing
// played. An empty name is not the embedded song.
TEST_F(PlayTool, CommandLineErrorsAreOneLineWithTheNameAndTheHint) {
  const std::string tiny = WriteTinyModule().string();
  const std::string emptyName = "quandrel-play: an empty name is not a module (see --help)";
  const struct {
    std::vector<std::string> arguments;
    std::string line;  // empty: CLI11's words, in the same frame
  } cases[] = {
      {{"--no-such-option", tiny}, ""},
      {{"--start-paused=maybe", tiny}, ""},
      {{}, "quandrel-play: name the modules to play, or --embedded (see --help)"},
      {{"--loop"}, "quandrel-play: name the modules to play, or --embedded (see --help)"},
      {{""}, emptyName},
      {{tiny, ""}, emptyName},
      {{"--embedded", ""}, emptyName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(Run(c.arguments), 2);
    const auto lines = Lines("stderr");
    ASSERT_EQ(lines.size(), 1u) << Output("stderr");
    if (c.line.empty()) {
      EXPECT_EQ(lines[0].rfind("quandrel-play: ", 0), 0u) << lines[0];
      EXPECT_TRUE(lines[0].ends_with(" (see --help)")) << lines[0];
    } else {
      EXPECT_EQ(lines[0], c.line);
    }
    EXPECT_EQ(Output("stdout"), "");
  }
}

TEST_F(PlayTool, TellsItsVersionAndHelpUnderItsOwnName) {
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Run({option}), 0);
    EXPECT_EQ(Output("stdout"), "quandrel-play " QUANDREL_VERSION "\n");
  }
  EXPECT_EQ(Run({"--help"}), 0);
  const std::string help = Output("stdout");
  EXPECT_NE(help.find("\nUsage: quandrel-play [OPTIONS]"), std::string::npos) << help;
  EXPECT_NE(help.find("--embedded"), std::string::npos) << help;
  EXPECT_NE(help.find("-V,--version"), std::string::npos) << help;
}

// --embedded plays the song built into the program, before the modules named.
TEST_F(PlayTool, TheEmbeddedSongPlaysFirst) {
  const fs::path tiny = WriteTinyModule();
  const pid_t player = Start({tiny.string(), "--embedded"});
  ASSERT_GT(player, 0);
  const std::string embedded = "the embedded song: \"Quandrel\", ";
  EXPECT_TRUE(WaitFor(10, [&] { return !Lines("stdout").empty(); }));
  ::kill(player, SIGTERM);
  EXPECT_EQ(WaitForEnd(player, 5), Signaled(SIGTERM));
  const auto lines = Lines("stdout");
  ASSERT_GE(lines.size(), 2u) << Output("stdout");
  EXPECT_EQ(lines.front().rfind(embedded, 0), 0u) << lines.front();
  EXPECT_TRUE(Like(lines.back(), embedded + "%*; played 0:0%d.%d of %d:%d.%d, stopped by SIGTERM")) << lines.back();
  EXPECT_EQ(Output("stdout").find(tiny.string()), std::string::npos) << "the song named comes second";
}

// --loop plays on past the song's end (and its jump back) until a signal ends it, cleanly, by
// that signal; its closing line tells the time alone, as a looping song has no length.
TEST_F(PlayTool, LoopPlaysOnUntilASignalEndsIt) {
  const fs::path jumping = WriteJumpingModule();
  const pid_t player = Start({"--loop", jumping.string()});
  ASSERT_GT(player, 0);
  // Two and a half passes: still playing, and still telling where.
  EXPECT_TRUE(WaitFor(10, [&] { return Lines("stdout").size() >= 7; })) << Output("stdout");
  EXPECT_EQ(::kill(player, 0), 0) << "still playing";
  ::kill(player, SIGTERM);
  EXPECT_EQ(WaitForEnd(player, 5), Signaled(SIGTERM));
  const auto lines = Lines("stdout");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("; played again and again (--loop)"), std::string::npos) << lines[0];
  EXPECT_TRUE(IsPlayedLine(lines.back(), Facts(jumping, JumpingCounts), ", stopped by SIGTERM")) << lines.back();
  EXPECT_EQ(Output("stderr"), "");
}

// Ctrl-C in a terminal sends SIGINT to the whole foreground job: the shell running a loop over
// the player, and the player. The player dies by it once it has cleaned up, so the shell stops
// the loop instead of going on to the next song. (bash tells a child that exits on SIGINT from
// one that dies by it, and goes on after the first; dash stops either way.)
TEST_F(PlayTool, CtrlCStopsAShellLoopAroundIt) {
  const fs::path first = WriteModule("first song", 20), second = WriteModule("second song", 20);
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(shell);
    if (!fs::exists(shell)) continue;
    const pid_t job =
        StartProgram(shell, {"-c", "for f in \"$@\"; do \"$0\" \"$f\"; done", QUANDREL_PLAY_TOOL, first, second},
                     {"SDL_AUDIODRIVER=dummy"}, true);
    ASSERT_GT(job, 0);
    ASSERT_TRUE(WaitFor(10, [&] { return Output("stdout").find(Facts(first, "\"first song\"")) == 0; }))
        << Output("stdout");
    ::killpg(job, SIGINT);
    EXPECT_EQ(WaitForEnd(job, 10), Signaled(SIGINT));
    // The player's last line comes before it dies; the shell may end first.
    EXPECT_TRUE(WaitFor(5, [&] { return Output("stdout").find("stopped by Ctrl-C (SIGINT)") != std::string::npos; }))
        << Output("stdout");
    EXPECT_EQ(Output("stdout").find(second.string()), std::string::npos) << "the second play never started";
    ::killpg(job, SIGKILL);  // whatever of the job is left, should the test have failed
  }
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
  EXPECT_EQ(WaitForEnd(player, 5), Signaled(SIGTERM));
  const auto lines = Lines("stderr");
  ASSERT_EQ(lines.size(), 2u) << Output("stderr");
  EXPECT_EQ(lines[0], "quandrel-play: sound stopped: the sound server went away; waiting for it to come back");
  EXPECT_EQ(lines[1], "quandrel-play: the sound is back: playing on");
}

// What a terminal shows after the bytes drawn on it: enough of one for what curses sends to
// TERM=xterm (cursor addressing, erasing, repeats, scrolling), so that a test reads the screen
// and not the redraws, which send only what changed.
class ScreenModel {
 public:
  ScreenModel(int rows, int columns)
      : cells_(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), ' ')),
        rows_(rows),
        columns_(columns),
        bottom_(rows - 1) {}

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size()) {
        const char kind = bytes[++i];
        if (kind == '[') {
          std::string parameters;
          while (++i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) parameters += bytes[i];
          if (i < bytes.size()) Control(parameters, bytes[i]);
        } else if (kind == '(' || kind == ')') {
          ++i;  // a character set
        } else if (kind == '7') {
          saved_ = {row_, column_};
        } else if (kind == '8') {
          MoveTo(saved_.first, saved_.second);
        } else if (kind == 'M') {
          if (row_ == top_)
            Scroll(-1);
          else
            MoveTo(row_ - 1, column_);
        } else if (kind != '=' && kind != '>') {
          unknown_.push_back(std::string("ESC ") + kind);
        }
        continue;
      }
      switch (c) {
        case '\r':
          MoveTo(row_, 0);
          break;
        case '\n':
          LineFeed();
          break;
        case '\b':
          MoveTo(row_, column_ - 1);
          break;
        case '\t':
          MoveTo(row_, (column_ / 8 + 1) * 8);
          break;
        default:
          if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) Put(c);
      }
    }
  }
  // A row as shown, without the blanks at its end.
  std::string Row(int row) const {
    const std::string& cells = cells_[static_cast<size_t>(row)];
    return cells.substr(0, cells.find_last_not_of(' ') + 1);
  }
  std::string Text() const {
    std::string text;
    for (int row = 0; row < rows_; ++row) text += Row(row) + "\n";
    return text;
  }
  // The sequences it does not know, which a test should not meet.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  void MoveTo(int row, int column) {
    row_ = std::clamp(row, 0, rows_ - 1);
    column_ = std::clamp(column, 0, columns_ - 1);
    wrapPending_ = false;
  }
  void Put(char c) {
    if (wrapPending_) {
      MoveTo(row_, 0);
      LineFeed();
    }
    cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = c;
    last_ = c;
    if (column_ + 1 < columns_) {
      ++column_;
    } else {
      wrapPending_ = true;
    }
  }
  void LineFeed() {
    wrapPending_ = false;
    if (row_ == bottom_) {
      Scroll(1);
    } else if (row_ + 1 < rows_) {
      ++row_;
    }
  }
  // The scrolling region moves up `lines` (down when negative) from the row `from` on.
  void Scroll(int lines, int from = -1) {
    const int top = from < 0 ? top_ : from;
    for (int step = 0; step < std::abs(lines); ++step) {
      if (lines > 0) {
        for (int row = top; row < bottom_; ++row) cells_[row] = cells_[row + 1];
        cells_[bottom_].assign(static_cast<size_t>(columns_), ' ');
      } else {
        for (int row = bottom_; row > top; --row) cells_[row] = cells_[row - 1];
        cells_[top].assign(static_cast<size_t>(columns_), ' ');
      }
    }
  }
  void Erase(int row, int from, int to) {  // columns from..to-1
    for (int column = std::max(from, 0); column < std::min(to, columns_); ++column)
      cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = ' ';
  }
  void Control(const std::string& parameters, char final) {
    if (!parameters.empty() && !std::isdigit(static_cast<unsigned char>(parameters[0])) && parameters[0] != ';') {
      return;  // private modes (cursor shown, the alternate screen, keypad...): nothing drawn
    }
    std::vector<int> p;
    std::istringstream fields(parameters);
    for (std::string field; std::getline(fields, field, ';');) p.push_back(field.empty() ? 0 : std::stoi(field));
    const auto n = [&](size_t k, int fallback) { return k < p.size() && p[k] > 0 ? p[k] : fallback; };
    const std::string& row = cells_[static_cast<size_t>(row_)];
    switch (final) {
      case 'H':
      case 'f':
        MoveTo(n(0, 1) - 1, n(1, 1) - 1);
        break;
      case 'A':
        MoveTo(row_ - n(0, 1), column_);
        break;
      case 'B':
        MoveTo(row_ + n(0, 1), column_);
        break;
      case 'C':
        MoveTo(row_, column_ + n(0, 1));
        break;
      case 'D':
        MoveTo(row_, column_ - n(0, 1));
        break;
      case 'G':
        MoveTo(row_, n(0, 1) - 1);
        break;
      case 'd':
        MoveTo(n(0, 1) - 1, column_);
        break;
      case 'K':
        if (n(0, 0) == 0) Erase(row_, column_, columns_);
        if (n(0, 0) == 1) Erase(row_, 0, column_ + 1);
        if (n(0, 0) == 2) Erase(row_, 0, columns_);
        break;
      case 'J':
        if (n(0, 0) == 0) {
          Erase(row_, column_, columns_);
          for (int r = row_ + 1; r < rows_; ++r) Erase(r, 0, columns_);
        } else if (n(0, 0) == 1) {
          for (int r = 0; r < row_; ++r) Erase(r, 0, columns_);
          Erase(row_, 0, column_ + 1);
        } else {
          for (int r = 0; r < rows_; ++r) Erase(r, 0, columns_);
        }
        break;
      case 'X':
        Erase(row_, column_, column_ + n(0, 1));
        break;
      case 'b':
        for (int i = 0; i < n(0, 1); ++i) Put(last_);
        break;
      case '@': {
        const size_t count = static_cast<size_t>(std::min(n(0, 1), columns_ - column_));
        cells_[static_cast<size_t>(row_)] =
            (row.substr(0, static_cast<size_t>(column_)) + std::string(count, ' ') + row.substr(column_))
                .substr(0, static_cast<size_t>(columns_));
        break;
      }
      case 'P': {
        const size_t count = static_cast<size_t>(std::min(n(0, 1), columns_ - column_));
        cells_[static_cast<size_t>(row_)] = row.substr(0, static_cast<size_t>(column_)) +
                                            row.substr(static_cast<size_t>(column_) + count) + std::string(count, ' ');
        break;
      }
      case 'L':
        Scroll(-n(0, 1), row_);
        break;
      case 'M':
        Scroll(n(0, 1), row_);
        break;
      case 'S':
        Scroll(n(0, 1));
        break;
      case 'T':
        Scroll(-n(0, 1));
        break;
      case 'r':
        top_ = n(0, 1) - 1;
        bottom_ = std::min(n(1, rows_), rows_) - 1;
        MoveTo(0, 0);
        break;
      case 'm':  // attributes
      case 'h':  // modes
      case 'l':
      case 't':  // window operations
        break;
      default:
        unknown_.push_back("CSI " + parameters + final);
    }
  }

  std::vector<std::string> cells_;
  int rows_, columns_;
  int row_ = 0, column_ = 0;
  bool wrapPending_ = false;
  char last_ = ' ';
  int top_ = 0, bottom_;
  std::pair<int, int> saved_{0, 0};
  std::vector<std::string> unknown_;
};

// The player on a pseudo-terminal the test makes: everything it draws, and the terminal's modes
// as the player leaves them.
class OnTerminal {
 public:
  static constexpr int Rows = 24;
  explicit OnTerminal(int columns = 80) : columns_(columns) {
    const winsize size{.ws_row = Rows, .ws_col = static_cast<unsigned short>(columns), .ws_xpixel = 0, .ws_ypixel = 0};
    ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (ok_) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~OnTerminal() {
    if (child_ > 0) WaitForEnd(child_, 0);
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
  // The screen as drawn so far.
  ScreenModel Screen() {
    Read();
    ScreenModel screen(Rows, columns_);
    screen.Feed(drawn_);
    return screen;
  }
  // Waits until the screen shows what `shows` looks for.
  bool WaitForScreen(const std::function<bool(const ScreenModel&)>& shows) {
    return WaitFor(10, [&] { return shows(Screen()); });
  }
  // Waits until row `row` of the screen reads `text`.
  bool WaitForRow(int row, const std::string& text) {
    return WaitForScreen([&](const ScreenModel& screen) { return screen.Row(row) == text; });
  }
  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  void Signal(int signal) { ::kill(child_, signal); }
  std::string End() {
    std::string ending = WaitForEnd(child_, 10);
    child_ = -1;
    Read();
    return ending;
  }
  termios Modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
  }
  const std::string& drawn() const { return drawn_; }
  // Whether the cursor was hidden while the player drew, and shown again afterwards.
  bool CursorShownAgain() const {
    const size_t hidden = drawn_.rfind("\x1b[?25l");
    return hidden != std::string::npos && drawn_.find("\x1b[?25h", hidden) != std::string::npos;
  }
  // The lines printed once the terminal was given back (after the cursor is shown again), as text.
  std::vector<std::string> LinesLeft() const {
    const size_t shown = drawn_.rfind("\x1b[?25h");
    if (shown == std::string::npos) return {};
    std::string text;
    for (size_t i = shown; i < drawn_.size(); ++i) {
      if (drawn_[i] == '\x1b') {  // a sequence: up to its final byte
        if (++i < drawn_.size() && drawn_[i] == '[') {
          while (++i < drawn_.size() && (drawn_[i] < 0x40 || drawn_[i] > 0x7e)) {
          }
        }
      } else if (drawn_[i] != '\r') {
        text += drawn_[i];
      }
    }
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  void Read() {
    char chunk[4096];
    for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) drawn_.append(chunk, static_cast<size_t>(n));
  }

  int columns_;
  int master_ = -1, slave_ = -1;
  bool ok_ = false;
  pid_t child_ = -1;
  std::string drawn_;
};

// The rows of the player's screen.
constexpr int SongRow = 0, LengthRow = 2, PositionRow = 3, TempoRow = 4, LeftMeterRow = 5, RightMeterRow = 6,
              NoticeRow = 7;

bool RowStartsWith(const ScreenModel& screen, int row, const std::string& text) {
  return screen.Row(row).rfind(text, 0) == 0;
}

// n and p move through the list, q quits with 0 and leaves the terminal as it found it (echo and
// line editing on, the cursor shown again) and a line for each song played below the prompt.
TEST_F(PlayTool, OnATerminalKeysMoveThroughTheListAndEachSongLeavesALine) {
  const fs::path first = WriteModule("ABCDEFGHIJ", 20, true), second = WriteModule("KLMNOPQRST", 20, true);
  OnTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.Start({"--loop", first.string(), second.string()});
  ASSERT_TRUE(terminal.WaitForRow(SongRow, "quandrel-play: song 1 of 2: " + first.string()))
      << terminal.Screen().Text();
  EXPECT_EQ(terminal.Modes().c_lflag & ECHO, 0u) << "the player has the terminal";
  terminal.Type("n");
  EXPECT_TRUE(terminal.WaitForRow(SongRow, "quandrel-play: song 2 of 2: " + second.string()))
      << terminal.Screen().Text();
  terminal.Type("p");
  EXPECT_TRUE(terminal.WaitForRow(SongRow, "quandrel-play: song 1 of 2: " + first.string()))
      << terminal.Screen().Text();
  terminal.Type("q");
  EXPECT_EQ(terminal.End(), Exited(0));
  const termios modes = terminal.Modes();
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  EXPECT_TRUE(terminal.CursorShownAgain());
  const auto lines = terminal.LinesLeft();
  ASSERT_EQ(lines.size(), 3u) << terminal.drawn();
  const std::string counts = ", 1 order positions, 1 channels, 1 patterns, 1 instruments";
  EXPECT_TRUE(IsPlayedLine(lines[0], Facts(first, "\"ABCDEFGHIJ\"" + counts), ", skipped (n)")) << lines[0];
  EXPECT_TRUE(IsPlayedLine(lines[1], Facts(second, "\"KLMNOPQRST\"" + counts), ", back to the song before (p)"))
      << lines[1];
  EXPECT_TRUE(IsPlayedLine(lines[2], Facts(first, "\"ABCDEFGHIJ\"" + counts), ", quit (q)")) << lines[2];
  EXPECT_TRUE(terminal.Screen().unknown().empty()) << testing::PrintToString(terminal.Screen().unknown());
}

// Ctrl-C and the other signals that end a program: the terminal is given back as it was, the
// song's line stays, and the player then dies by that signal.
TEST_F(PlayTool, OnATerminalAStopSignalGivesTheTerminalBackThenEndsItByThatSignal) {
  const fs::path module = WriteJumpingModule();
  const struct {
    int signal;
    const char* typed;  // or sent with kill
    std::string ending;
  } cases[] = {
      {SIGINT, "\x03", ", stopped by Ctrl-C (SIGINT)"},
      {SIGTERM, nullptr, ", stopped by SIGTERM"},
      {SIGHUP, nullptr, ", stopped by SIGHUP"},
      {SIGUSR1, nullptr, ", stopped by SIGUSR1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    OnTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    terminal.Start({"--loop", module.string()});
    ASSERT_TRUE(terminal.WaitForScreen([](const ScreenModel& s) { return RowStartsWith(s, PositionRow, "playing"); }))
        << terminal.Screen().Text();
    if (c.typed) {
      terminal.Type(c.typed);
    } else {
      terminal.Signal(c.signal);
    }
    EXPECT_EQ(terminal.End(), Signaled(c.signal));
    const termios modes = terminal.Modes();
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_TRUE(terminal.CursorShownAgain());
    const auto lines = terminal.LinesLeft();
    ASSERT_EQ(lines.size(), 1u) << terminal.drawn();
    EXPECT_TRUE(IsPlayedLine(lines[0], Facts(module, JumpingCounts), c.ending)) << lines[0];
  }
}

// The pause comes first on its line, so no width hides it; the meters are as wide as the line.
TEST_F(PlayTool, OnATerminalThePauseShowsAtAnyWidthAndTheMetersFillTheLine) {
  const fs::path module = WriteJumpingModule();
  for (const int columns : {44, 80, 132}) {
    SCOPED_TRACE(columns);
    OnTerminal terminal(columns);
    ASSERT_TRUE(terminal.ok());
    terminal.Start({"--start-paused", "--loop", module.string()});
    EXPECT_TRUE(terminal.WaitForScreen([](const ScreenModel& s) { return RowStartsWith(s, PositionRow, "PAUSED "); }))
        << terminal.Screen().Text();
    terminal.Type(" ");
    EXPECT_TRUE(terminal.WaitForScreen([](const ScreenModel& s) { return RowStartsWith(s, PositionRow, "playing "); }))
        << terminal.Screen().Text();
    // "L ", then one # or . a column, up to the column before the last.
    const auto isMeter = [&](const std::string& row, char side) {
      return row.size() == static_cast<size_t>(columns - 1) && row[0] == side && row[1] == ' ' &&
             row.find_first_not_of("#.", 2) == std::string::npos;
    };
    EXPECT_TRUE(terminal.WaitForScreen([&](const ScreenModel& s) {
      return isMeter(s.Row(LeftMeterRow), 'L') && isMeter(s.Row(RightMeterRow), 'R') &&
             s.Row(LeftMeterRow).find('#') != std::string::npos;
    })) << terminal.Screen().Text();
    terminal.Type("q");
    EXPECT_EQ(terminal.End(), Exited(0));
  }
}

// Keys that go to an order position while paused: the screen shows where the song will go, the
// next key counts from there, and resuming goes there.
TEST_F(PlayTool, OnATerminalAnOrderAskedForWhilePausedShowsAndIsTakenOnResuming) {
  const fs::path module = WriteModule("four orders", 20, false, 6, 4);
  OnTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.Start({"--start-paused", module.string()});
  ASSERT_TRUE(terminal.WaitForScreen([](const ScreenModel& s) { return RowStartsWith(s, PositionRow, "PAUSED "); }))
      << terminal.Screen().Text();
  const struct {
    const char* keys;
    std::string notice;
  } steps[] = {
      {"\x1bOC", "order 1 of 4 (paused; goes there when resumed)"},  // right arrow
      {"\x1bOC", "order 2 of 4 (paused; goes there when resumed)"},
      {"\x1bOD", "order 1 of 4 (paused; goes there when resumed)"},  // left arrow
      {"\x1bOH", "order 0 of 4 (paused; goes there when resumed)"},  // Home
      {"3", "go to order position 3_ (Enter goes, Escape forgets)"},
      {"\r", "order 3 of 4 (paused; goes there when resumed)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.notice);
    terminal.Type(step.keys);
    EXPECT_TRUE(terminal.WaitForRow(NoticeRow, step.notice)) << terminal.Screen().Text();
  }
  EXPECT_TRUE(RowStartsWith(terminal.Screen(), PositionRow, "PAUSED   order   0 of 4  row   0"))
      << "nothing plays meanwhile\n"
      << terminal.Screen().Text();
  terminal.Type(" ");
  EXPECT_TRUE(terminal.WaitForScreen([](const ScreenModel& s) {
    return RowStartsWith(s, PositionRow, "playing  order   3 of 4  row ") && s.Row(NoticeRow).empty();
  })) << terminal.Screen().Text();
  terminal.Type("q");
  EXPECT_EQ(terminal.End(), Exited(0));
}

// The position line tells the time out of one pass's length; the next, the speed and BPM as they
// change and the channels that sound. Two channels: a note on the first, and on the second speed
// 4 at row 10 and BPM 200 at row 11.
TEST_F(PlayTool, OnATerminalTheScreenTellsTheTimeOfThePassTheTempoAndTheChannelsSounding) {
  xm::ModuleDescription description;
  description.name = "tempo";
  description.channelWord = 2;
  description.tempo = 3;
  description.bpm = 150;
  description.patterns[0].rows = 40;
  description.patterns[0].cells.assign(40 * 2, {});
  description.patterns[0].cells[0] = {.note = 49, .instrument = 1};
  description.patterns[0].cells[10 * 2 + 1] = {.effect = 0xF, .parameter = 4};
  description.patterns[0].cells[11 * 2 + 1] = {.effect = 0xF, .parameter = 200};
  xm::SampleDescription sample{.data = xm::DeltaCode8(std::vector<int8_t>(32, 60)), .loopLength = 32, .type = 1};
  description.instruments = {xm::InstrumentDescription{.samples = {sample}}};
  const fs::path module = WriteBytes("tempo.xm", xm::BuildModule(description));
  OnTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.Start({module.string()});
  ASSERT_TRUE(terminal.WaitForRow(TempoRow, "speed  3  BPM 150  channels sounding  1 of 2"))
      << terminal.Screen().Text();
  // 10 rows of 3 x 800 frames, one of 4 x 800 and 29 of 4 x 600: 96800 frames.
  const std::string length = "0:02.0";
  EXPECT_EQ(terminal.Screen().Row(LengthRow), "one pass: " + length + ", to the end of the song");
  EXPECT_TRUE(terminal.WaitForScreen([&](const ScreenModel& s) {
    return Like(s.Row(PositionRow), "playing  order   0 of 1  row %*  0:0%d.%d / " + length + "  volume 25/25");
  })) << terminal.Screen().Text();
  EXPECT_TRUE(terminal.WaitForRow(TempoRow, "speed  4  BPM 200  channels sounding  1 of 2"))
      << terminal.Screen().Text();
  EXPECT_EQ(terminal.End(), Exited(0)) << "one pass, then the list is done";
  EXPECT_EQ(terminal.LinesLeft(),
            std::vector<std::string>{Facts(module,
                                           "\"tempo\", 1 order positions, 2 channels, 1 patterns, "
                                           "1 instruments; played " +
                                               length + " of " + length + ", to its end")});
}

}  // namespace
