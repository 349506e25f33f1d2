// quandrel-play: plays XM modules one after the other through the player, its device and its
// rendering thread, and shows what plays; the keys reach every entry point of the player.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/raw_resources.h"
#include "platform/waveform.h"
#include "player/loaded_song.h"
#include "player/player.h"
#include "resources/main_dialog.h"
#include "resources/version.h"
#include "tools/common/module_input.h"
#include "tools/common/stop_signal.h"
#include "tools/play/play_list.h"
#include "tools/play/play_song.h"
#include "tools/play/song_facts.h"
#include "tools/play/terminal.h"

namespace {

using namespace quandrel;
using namespace quandrel::tools;

// Besides 0, 1 (a module that loaded cannot be played) and 2 (usage): the codes of sysexits.h,
// so that a script can tell the causes apart. A stop signal ends it by that signal.
constexpr int ExitUsage = 2;
constexpr int ExitBadModule = 65;       // EX_DATAERR
constexpr int ExitUnreadableFile = 66;  // EX_NOINPUT
constexpr int ExitNoSoundDevice = 69;   // EX_UNAVAILABLE

constexpr char EmbeddedName[] = "the embedded song";

// Lines for after the screen: printed at once, or, while the screen is the player's (which
// curses clears when it gives the terminal back), kept until then.
class KeptLines {
 public:
  KeptLines(const Terminal& terminal, FILE* stream, std::string prefix)
      : terminal_(terminal), stream_(stream), prefix_(std::move(prefix)) {}

  void Add(const std::string& line) {
    if (terminal_.active()) {
      kept_.push_back(line);
    } else {
      Print(line);
    }
  }
  void PrintKept() {
    for (const std::string& line : kept_) Print(line);
    kept_.clear();
  }

 private:
  void Print(const std::string& line) {
    std::fprintf(stream_, "%s%s\n", prefix_.c_str(), line.c_str());
    std::fflush(stream_);
  }

  const Terminal& terminal_;
  FILE* const stream_;
  const std::string prefix_;
  std::vector<std::string> kept_;
};

// Lines about files that cannot be played, or not wholly, on standard error.
class Problems {
 public:
  explicit Problems(const Terminal& terminal) : lines_(terminal, stderr, "quandrel-play: ") {}

  // `status` is the exit status the first problem sets.
  void Report(const std::string& line, int status) {
    if (status_ == 0) status_ = status;
    last_ = line;
    lines_.Add(line);
  }
  // A line that sets no status: the song still plays (a module cut short).
  void Warn(const std::string& line) { lines_.Add(line); }
  void PrintKept() { lines_.PrintKept(); }
  int status() const { return status_; }
  const std::string& last() const { return last_; }

 private:
  KeptLines lines_;
  std::string last_;
  int status_ = 0;
};

// An entry of the play list: a file as the user named it, or the song built into the program.
struct Entry {
  std::string name;
  bool embedded = false;
};

struct Options {
  std::vector<Entry> entries;
  bool loop = false;
  bool startPaused = false;
};

// Reads and loads one entry of the list: its bytes and what to tell of it, or false once the
// reason is reported. The loaded copy goes before the song plays, which loads its own.
bool Prepare(const Entry& entry, bool loop, std::vector<uint8_t>& bytes, SongFacts& facts, Problems& problems) {
  if (entry.embedded) {
    const platform::RawResource song = platform::FindRawResource(platform::GetOwnModule(), SONG_RESOURCE_ID);
    bytes.assign(song.data, song.data + song.size);
  } else if (std::string error; !ReadModule(entry.name, bytes, error)) {
    problems.Report(error, ExitUnreadableFile);
    return false;
  }
  LoadedSong song;
  if (!song.LoadFromMemory(bytes.data(), bytes.size())) {
    problems.Report(entry.name + ": " + WhyNotLoaded(bytes, song.error, song.shortfall), ExitBadModule);
    return false;
  }
  if (const std::string shortfall =
          ShortfallText(song.shortfall, song.model.instrumentCount, song.model.patternSlotCount);
      !shortfall.empty()) {
    problems.Warn(entry.name + ": " + shortfall);
  }
  facts = DescribeSong(entry.name, song, loop);
  return true;
}

// Plays the list, leaving a line for each song played in `played`; the exit status.
int PlayAll(const Options& options, Terminal& terminal, Problems& problems, KeptLines& played) {
  const char* const idleTitle = GetSongTitle();  // nothing plays yet
  PlaySettings settings;
  settings.paused = options.startPaused;
  PlayList list(options.entries.size());
  while (!list.done()) {
    if (StopRequested()) return StopExitStatus();
    const Entry& entry = options.entries[list.current()];
    std::vector<uint8_t> bytes;
    SongFacts facts;
    if (!Prepare(entry, options.loop, bytes, facts, problems)) {
      list.Failed();
      continue;
    }
    const uint32_t flags = FromMemory | (options.loop ? 0 : StopAfterPass) | (settings.paused ? StartPaused : 0);
    if (!StartPlayback(bytes.data(), bytes.size(), flags)) {
      if (const std::string fault = SoundFault(); !fault.empty()) {
        problems.Report("cannot play sound: " + fault, ExitNoSoundDevice);
        return ExitNoSoundDevice;
      }
      problems.Report(entry.name + ": cannot be played", 1);
      list.Failed();
      continue;
    }
    if (!terminal.Begin()) {
      std::printf("%s\n", FactsLine(facts).c_str());
      std::fflush(stdout);
    }
    const SongPlace place{list.current() + 1, list.size(), problems.last()};
    const SongResult result = PlaySong(facts, place, idleTitle, settings, terminal);
    played.Add(PlayedLine(facts, result));
    switch (result.outcome) {
      case SongOutcome::Ended:
      case SongOutcome::NextSong:
        list.Next();
        break;
      case SongOutcome::PreviousSong:
        list.Previous();
        break;
      case SongOutcome::Quit:
        return problems.status();
      case SongOutcome::Stopped:
        return StopExitStatus();
    }
  }
  return problems.status();
}

// One line, as CLI11's own errors get it.
int UsageError(const std::string& error) {
  std::fprintf(stderr, "quandrel-play: %s (see --help)\n", error.c_str());
  return ExitUsage;
}

const std::string Footer =
    "Keys: space pause/resume, + and - volume, left and right arrows previous/next order position, Home the first "
    "one, digits and Enter the one typed (asked for while paused, it is shown and taken once resumed), n and p "
    "next/previous song, q quit.\n\n"
    "On a terminal the screen shows the song's facts, whether it plays or is paused, the order position and row, "
    "the time played out of one pass's length, the volume, the speed, the BPM and how many channels sound, and "
    "level meters as wide as the terminal. Without a terminal a line a second tells the same. Once a song is over "
    "a line tells how long it played and how it ended (to its end, skipped, quit or stopped by a signal); on a "
    "terminal these lines stay behind when the player ends.\n\n"
    "Exit status: 0 when all played. A file that cannot be played is named and skipped, and the first such file "
    "sets the status: " +
    std::to_string(ExitUnreadableFile) + " when it cannot be read, " + std::to_string(ExitBadModule) +
    " when it is not a playable XM module, 1 when it cannot be played otherwise. " + std::to_string(ExitNoSoundDevice) +
    " when there is no sound device, 2 for a wrong command line. " +
#ifdef _WIN32
    "Ctrl-C ends it with 130, Ctrl-Break or closing the console with 143, once the console is given back.";
#else
    "A signal that ends a program (SIGINT from Ctrl-C, SIGTERM, SIGHUP...) ends it by that same signal once the "
    "terminal is given back, so that a shell loop around it stops too (the shell reports 130, 143, 129...).";
#endif

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app{
      "Plays XM modules one after the other through Quandrel's player, one pass of each.\n"
      "  quandrel-play [OPTIONS] MODULE...\n"
      "  quandrel-play [OPTIONS] --embedded [MODULE...]",
      "quandrel-play"};
  app.allow_windows_style_options(false);  // paths start with "/" under wine
  app.set_version_flag("-V,--version", "quandrel-play " QUANDREL_VERSION);
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("quandrel-play: ") + error.what() + " (see --help)\n";
  });
  std::vector<std::string> modules;
  bool embedded = false;
  Options options;
  app.add_option("modules", modules, "the XM modules to play, in this order");
  app.add_flag("--embedded", embedded, "play the song built into this program first, then the modules named");
  app.add_flag("--loop", options.loop, "play each song again and again until you move on (n) instead of one pass");
  app.add_flag("--start-paused", options.startPaused, "start paused (space resumes)");
  app.footer(Footer);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : ExitUsage;  // --help and --version end well; CLI11's own codes say less
  }
  // An empty name would read as the embedded song, which only --embedded asks for.
  for (const std::string& module : modules) {
    if (module.empty()) return UsageError("an empty name is not a module");
  }
  if (modules.empty() && !embedded) return UsageError("name the modules to play, or --embedded");
  if (embedded) options.entries.push_back({EmbeddedName, true});
  for (std::string& module : modules) options.entries.push_back({std::move(module)});

  // Before curses starts, which then leaves the stop signals to us.
  InstallStopHandlers();
  platform::ReportWaveformFaults(false);  // this program tells of them in its own lines

  Terminal terminal;
  Problems problems(terminal);
  KeptLines played(terminal, stdout, "");
  const int status = PlayAll(options, terminal, problems, played);
  StopPlayback();
  terminal.End();
  played.PrintKept();
  problems.PrintKept();
  if (StopRequested()) EndByStop();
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
