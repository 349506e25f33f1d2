// quandrel-play: plays XM modules one after the other through the player, its device and its
// rendering thread, and shows what plays; the keys reach every entry point of the player.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/waveform.h"
#include "player/loaded_song.h"
#include "player/player.h"
#include "resources/version.h"
#include "tools/common/module_input.h"
#include "tools/play/play_list.h"
#include "tools/play/play_song.h"
#include "tools/play/song_facts.h"
#include "tools/play/terminal.h"

namespace {

using namespace quandrel;
using namespace quandrel::tools;

// Besides 0, 1 (a module that loaded cannot be played) and 2 (usage): the codes of sysexits.h,
// so that a script can tell the causes apart; 130 and 143 after SIGINT and SIGTERM.
constexpr int ExitBadModule = 65;       // EX_DATAERR
constexpr int ExitUnreadableFile = 66;  // EX_NOINPUT
constexpr int ExitNoSoundDevice = 69;   // EX_UNAVAILABLE

// Lines about files that cannot be played: at once on standard error, or, while the screen is
// the player's, kept until the terminal is given back.
class Problems {
 public:
  explicit Problems(const Terminal& terminal) : terminal_(terminal) {}

  // `status` is the exit status the first problem sets.
  void Report(const std::string& line, int status) {
    if (status_ == 0) status_ = status;
    last_ = line;
    if (terminal_.active()) {
      kept_.push_back(line);
    } else {
      std::fprintf(stderr, "quandrel-play: %s\n", line.c_str());
    }
  }
  void PrintKept() {
    for (const std::string& line : kept_) std::fprintf(stderr, "quandrel-play: %s\n", line.c_str());
    kept_.clear();
  }
  int status() const { return status_; }
  const std::string& last() const { return last_; }

 private:
  const Terminal& terminal_;
  std::vector<std::string> kept_;
  std::string last_;
  int status_ = 0;
};

struct Options {
  std::vector<std::string> modules;
  bool loop = false;
  bool startPaused = false;
};

// Reads and loads one file of the list: its bytes and what to tell of it, or false once the
// reason is reported. The loaded copy goes before the song plays, which loads its own.
bool Prepare(const std::string& name, bool loop, std::vector<uint8_t>& bytes, SongFacts& facts, Problems& problems) {
  std::string error;
  if (!ReadModule(name, bytes, error)) {
    problems.Report(error, ExitUnreadableFile);
    return false;
  }
  LoadedSong song;
  if (!song.LoadFromMemory(bytes.data(), bytes.size())) {
    problems.Report(name + ": " + WhyNotLoaded(bytes, song.error), ExitBadModule);
    return false;
  }
  facts = DescribeSong(name, song, loop);
  return true;
}

// Plays the list; the exit status.
int PlayAll(const Options& options, Terminal& terminal, Problems& problems) {
  const char* const idleTitle = GetSongTitle();  // nothing plays yet
  PlaySettings settings;
  settings.paused = options.startPaused;
  PlayList list(options.modules.size());
  while (!list.done()) {
    if (const int status = Terminal::InterruptStatus()) return status;
    const std::string& name = options.modules[list.current()];
    std::vector<uint8_t> bytes;
    SongFacts facts;
    if (!Prepare(name, options.loop, bytes, facts, problems)) {
      list.Failed();
      continue;
    }
    const uint32_t flags = FromMemory | (options.loop ? 0 : StopAfterPass) | (settings.paused ? StartPaused : 0);
    if (!StartPlayback(bytes.data(), bytes.size(), flags)) {
      if (const std::string fault = SoundFault(); !fault.empty()) {
        problems.Report("cannot play sound: " + fault, ExitNoSoundDevice);
        return ExitNoSoundDevice;
      }
      problems.Report(name + ": cannot be played", 1);
      list.Failed();
      continue;
    }
    if (!terminal.Begin()) {
      std::printf("%s\n", FactsLine(facts).c_str());
      std::fflush(stdout);
    }
    const SongPlace place{list.current() + 1, list.size(), problems.last()};
    switch (PlaySong(facts, place, idleTitle, settings, terminal)) {
      case SongOutcome::Ended:
      case SongOutcome::NextSong:
        list.Next();
        break;
      case SongOutcome::PreviousSong:
        list.Previous();
        break;
      case SongOutcome::Quit:
        return problems.status();
      case SongOutcome::Interrupted:
        return Terminal::InterruptStatus();
    }
  }
  return problems.status();
}

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app{"Plays XM modules one after the other through Quandrel's player, one pass of each."};
  app.allow_windows_style_options(false);  // paths start with "/" under wine
  Options options;
  app.add_option("modules", options.modules, "the XM modules to play, in this order")->required();
  app.add_flag("--loop", options.loop, "play each song again and again until you move on (n) instead of one pass");
  app.add_flag("--start-paused", options.startPaused, "start paused (space resumes)");
  app.set_version_flag("--version", "quandrel-play " QUANDREL_VERSION);
  app.footer(
      "Keys: space pause/resume, + and - volume, left and right arrows previous/next order position, Home the "
      "first one, digits and Enter the one typed, n and p next/previous song, q quit. Without a terminal a line "
      "a second tells what plays.\n\n"
      "Exit status: 0 when all played. A file that cannot be played is named and skipped, and the first such file "
      "sets the status: " +
      std::to_string(ExitUnreadableFile) + " when it cannot be read, " + std::to_string(ExitBadModule) +
      " when it is not a playable XM module, 1 when it cannot be played otherwise. " +
      std::to_string(ExitNoSoundDevice) +
      " when there is no sound device, 2 for a wrong command line, 130 or 143 after SIGINT or SIGTERM.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;  // --help and --version end well; CLI11's own codes say less
  }
  platform::ReportWaveformFaults(false);  // this program tells of them in its own lines
  Terminal::WatchInterrupts();

  Terminal terminal;
  Problems problems(terminal);
  const int status = PlayAll(options, terminal, problems);
  StopPlayback();
  terminal.End();
  problems.PrintKept();
  return status;
}

// Errors the libraries report by throwing (such as running out of memory) end in one line too.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", "quandrel-play", error.what());
    return 1;
  }
}
