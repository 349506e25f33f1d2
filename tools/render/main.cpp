// quandrel-render: renders XM modules (or the embedded song) block by block, exactly as the
// waveform device would receive them, into sound files, streams or devices.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "include/quandrel/quandrel.h"
#include "player/output_stream.h"
#include "player/volume_table.h"
#include "tools/common/error_text.h"
#include "tools/common/stop_signal.h"
#include "tools/render/batch.h"
#include "tools/render/console.h"
#include "tools/render/job_list.h"
#include "tools/render/module_info.h"
#include "tools/render/number_option.h"
#include "tools/render/render_job.h"
#include "tools/render/sound_format.h"

#ifdef _WIN32
#include <io.h>
// The Windows C runtime spells these with an underscore; with the aliases, the terminal test in
// Run reads the same on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

using namespace quandrel;
using namespace quandrel::tools;

// Refusals of the command line end with this status, including CLI11's own parse errors, whose
// various codes Run folds into it.
constexpr int UsageError = 2;
constexpr double LongestSeconds = 86400;  // a day: --seconds, --start-time, and --blocks at the rate
constexpr double MostPasses = 10000;
constexpr double MostJobs = 1024;

std::string FormatHelp() {
  std::string text = "Formats (by the output's extension, or --format):";
  for (const SoundFormat* format : AvailableFormats()) {
    // Pads the name so the descriptions line up: a three-letter name gets 6 - 3 = 3 spaces.
    // Capping the length at 5 leaves at least one space and keeps the unsigned subtraction from
    // wrapping for longer names.
    text += "\n  " + format->name + std::string(6 - std::min<size_t>(format->name.size(), 5), ' ') +
            format->description + " (";
    for (size_t i = 0; i < format->extensions.size(); ++i) text += (i ? ", " : "") + format->extensions[i];
    text += format->streams ? "" : "; files only";
    const std::string rates = RatesText(*format);
    text += (rates.empty() ? "" : "; " + rates) + ")";
  }
  return text;
}

// Both branches close the parenthesis opened in text; the pointer to Formats appears only in a
// build with libsndfile.
std::string RateHelp() {
  const std::string text = std::to_string(QUANDREL_RATE_LOWEST) + " to " + std::to_string(QUANDREL_RATE_HIGHEST) +
                           " frames a second, at the same tempo and pitch (default " + std::to_string(DefaultRate);
#ifdef QUANDREL_HAVE_SNDFILE
  // Said without loading libsndfile, which only the encoded formats need.
  return text + "; see Formats)";
#else
  return text + ")";
#endif
}

const char* const OutputHelp =
    "Output:\n"
    "  An existing file is replaced only with --force; a new file appears whole when the rendering\n"
    "  is done, and a failed or interrupted rendering leaves the old file as it was.\n"
#ifdef _WIN32
    "  - is standard output; it, pipes and devices (NUL) are written as the blocks are rendered\n"
    "  and are never removed or replaced. WAV to them carries the size fields of a stream.\n"
    "Exit status: 0 done, 1 a module or output failed, 2 a usage error, 130 stopped by Ctrl-C,\n"
    "143 by Ctrl-Break or a closing console, 141 the reader of the output went away.";
#else
    "  - is standard output; it, pipes, FIFOs, terminals and character devices are written as the\n"
    "  blocks are rendered and are never removed or replaced (a block device only with --force).\n"
    "  WAV to them carries the size fields of a stream. A symbolic link is followed to its file.\n"
    "Exit status: 0 done, 1 a module or output failed, 2 a usage error, 141 the reader of the output\n"
    "went away. A signal (Ctrl-C, SIGTERM, SIGHUP...) stops it: it cleans up, then ends by that signal,\n"
    "which a shell shows as 128 + its number (130 for Ctrl-C, 143 for SIGTERM).";
#endif

// --format's check: one of the format names, in any case. The names are asked for only when
// the option is given or the help shown, so that a run without it never loads libsndfile.
class FormatCheck : public CLI::Validator {
 public:
  // CLI11 calls func_ on the typed value and takes an empty result as accepted, other text as the
  // error. desc_function_ supplies the choices shown in the help.
  FormatCheck() {
    desc_function_ = [] { return "{" + Names() + "}"; };
    func_ = [](std::string& name) { return FormatNamed(name) ? std::string() : name + " not in {" + Names() + "}"; };
  }

 private:
  static std::string Names() {
    std::string names;
    for (const SoundFormat* format : AvailableFormats()) names += (names.empty() ? "" : ",") + format->name;
    return names;
  }
};

// The three forms of the command line, each on a line of its own (as the manual page shows them).
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "\nUsage: quandrel-render [OPTIONS] MODULE OUTPUT\n"
           "   or: quandrel-render [OPTIONS] --embedded OUTPUT\n"
           "   or: quandrel-render [OPTIONS] -o DIRECTORY|PATTERN MODULE...\n";
  }
};

// The numeric options, as typed; each is checked for what it means once the line is parsed.
struct NumberTexts {
  // An empty text means the option was not given, so the setting keeps its default. Holding the
  // text also lets the limit of --blocks wait until the rate is known.
  std::string rate, seconds, blocks, repeat, volume, jobs, startOrder, startTime;
};

// A count after --loop is what --repeat takes now: said so, rather than taken as a module's name.
bool LoopCountGiven(int argc, char** argv, std::string& problem) {
  // Looks at the raw words before CLI11 does, and returns true when there is a problem, unlike the
  // checks below. Both --loop=4 and --loop 4 are caught; --loop 4.xm is not, since only all-digit
  // words count. A module named 4 can follow as ./4. After -- the words are names, so the search
  // ends.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    std::string count;
    if (word.rfind("--loop=", 0) == 0) count = word.substr(7);
    if (word == "--loop" && i + 1 < argc) count = argv[i + 1];
    if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos) {
      problem = "--loop takes no number: --repeat ";
      problem += count;
      problem += " plays " + count + " passes";
      return true;
    }
  }
  return false;
}

// --rate, which --info takes too.
bool CheckRate(const std::string& text, uint32_t& rate, std::string& problem) {
  if (text.empty()) return true;
  double value = 0;
  if (!ParseNumber(text, {"--rate", QUANDREL_RATE_LOWEST, QUANDREL_RATE_HIGHEST, true}, value, problem)) return false;
  rate = static_cast<uint32_t>(value);
  return true;
}

// The others, once the rate is known.
bool CheckNumbers(const NumberTexts& texts, RenderSettings& settings, unsigned& threads, std::string& problem) {
  double value = 0;
  if (!texts.seconds.empty()) {
    if (!ParseNumber(texts.seconds, {"--seconds", 0.001, LongestSeconds, false}, value, problem)) return false;
    settings.length.seconds = value;
  }
  if (!texts.blocks.empty()) {
    // A day at the rate chosen, in whole blocks.
    const double mostBlocks = std::floor(LongestSeconds * settings.rate / BlockFrames);
    // At 44100 frames a second and blocks of 1024 frames the limit is floor(86400 * 44100 / 1024)
    // = 3720937. The product is formed in double, where high rates cannot overflow 32 bits.
    if (!ParseNumber(texts.blocks, {"--blocks", 1, mostBlocks, true}, value, problem)) {
      return false;
    }
    settings.length.blocks = static_cast<uint64_t>(value);
  }
  if (!texts.repeat.empty()) {
    if (!ParseNumber(texts.repeat, {"--repeat", 1, MostPasses, true}, value, problem)) return false;
    settings.length.passes = static_cast<uint32_t>(value);
  }
  if (!texts.volume.empty()) {
    if (!ParseNumber(texts.volume, {"--volume", 0, MaxVolumeLevel, true}, value, problem)) return false;
    settings.volumeLevel = static_cast<uint32_t>(value);
  }
  if (!texts.startOrder.empty()) {
    if (!ParseNumber(texts.startOrder, {"--start-order", 0, 255, true}, value, problem)) return false;
    settings.startOrder = static_cast<uint32_t>(value);
  }
  if (!texts.startTime.empty()) {
    if (!ParseNumber(texts.startTime, {"--start-time", 0, LongestSeconds, false}, value, problem)) return false;
    settings.startSeconds = value;
  }
  // Without --jobs, threads keeps the caller's value; RenderAll lowers it further when there are
  // fewer jobs.
  if (!texts.jobs.empty()) {
    if (!ParseNumber(texts.jobs, {"--jobs", 1, MostJobs, true}, value, problem)) return false;
    threads = static_cast<unsigned>(value);
  }
  return true;
}

// Makes the directories the outputs go into: -o DIRECTORY/, and those a pattern names.
bool MakeDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
      std::fprintf(stderr, "quandrel-render: cannot make the directory %s: %s\n", directory.c_str(),
                   CauseText(error.value(), "directory above it").c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Goes from the command line to the exit status: declare the options, parse, check, build the job
// list, make directories, render. The usage checks all come before a directory is made or a job
// started, so a refused line changes nothing on disk.
int Run(int argc, char** argv) {
  CLI::App app{
      "Renders XM modules into sound files, block by block as the player plays them: one pass of each\n"
      "song (to its end, or up to its first jump back to a part already played) unless --loop,\n"
      "--repeat, --seconds or --blocks say otherwise; never more than an hour without the latter.",
      "quandrel-render"};
  app.formatter(std::make_shared<UsageFormatter>());
  app.allow_windows_style_options(false);  // paths start with "/" under wine
  app.set_version_flag("-V,--version", "quandrel-render " QUANDREL_VERSION);
  app.footer([] { return FormatHelp() + "\n" + OutputHelp; });  // asks libsndfile: only for --help
  // One line per problem, and the usage exit status for every parse error.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("quandrel-render: ") + error.what() + " (see --help)\n";
  });

  JobListRequest request;
  RenderSettings settings;
  settings.volumeLevel = MaxVolumeLevel;
  NumberTexts numbers;
  std::string formatName;
  bool raw = false;
  bool progress = false, noProgress = false;
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
  // for.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  app.add_option("files", request.files,
                 "MODULE OUTPUT; with -o the modules; with --embedded only OUTPUT. - as MODULE reads standard "
                 "input, - as OUTPUT writes standard output");
  app.add_option("-o,--output", request.output,
                 "where the modules go: a directory (NAME.FORMAT in it), a pattern with {name} for the module's "
                 "name (out/{name}.flac; its directories are made), or one file");
  app.add_flag("--embedded", request.embedded, "render the song built into this program");
  app.add_option("--format", formatName, "the output format (see Formats below)")->check(FormatCheck());
  app.add_flag("--raw", raw, "the same as --format raw");
  app.add_flag("--force", settings.force, "replace output files that exist (and write over block devices)");
  app.add_option("--rate", numbers.rate, RateHelp())->type_name("HZ");
  // Kept so that --blocks can exclude it: CLI11 then refuses the two together, in either order.
  // The other excluded pairs below work the same way.
  auto* secondsOption =
      app.add_option("--seconds", numbers.seconds, "render this many seconds (0.001 to 86400)")->type_name("SECONDS");
  app.add_option("--blocks", numbers.blocks, "render this many blocks of 1024 frames (a day at most)")
      ->type_name("N")
      ->excludes(secondsOption);
  auto* loopOption = app.add_flag("--loop", settings.length.loop,
                                  "play the song again and again: for 10 minutes, or --seconds/--blocks");
  app.add_option("--repeat", numbers.repeat,
                 "play N passes in all (a pass ends at the song's end or its jump back; some players count "
                 "only the repeats after the first)")
      ->type_name("N")
      ->excludes(loopOption);
  app.add_option("--volume", numbers.volume, "output volume level, 0..25 (25 is unity)")->type_name("LEVEL");
  app.add_option("-j,--jobs", numbers.jobs, "render this many modules at once (default: one per core)")->type_name("N");
  auto* progressOption =
      app.add_flag("--progress", progress, "show the progress bar even when standard error is not a terminal");
  app.add_flag("--no-progress", noProgress, "no progress bar, even on a terminal")->excludes(progressOption);
  app.add_flag("--trace", settings.trace, "after every tick, one line per channel on standard error (one module)");
  auto* startOrderOption = app.add_option("--start-order", numbers.startOrder,
                                          "start at this order position (from 0), the song afresh there")
                               ->type_name("N");
  app.add_option("--start-time", numbers.startTime,
                 "start this many seconds into the song (its sequencer runs there without mixing)")
      ->type_name("SECONDS")
      ->excludes(startOrderOption);
  bool info = false;
  app.add_flag("--info", info, "print the facts of each MODULE (or --embedded) and render nothing");
  std::string muteText, soloText;
  auto* muteOption = app.add_option("--mute", muteText, "channels not heard, from 1 (1,3-5); they play on unheard")
                         ->type_name("CHANNELS");
  auto* soloOption = app.add_option("--solo", soloText, "the only channels heard, from 1 (2 or 1-4)")
                         ->type_name("CHANNELS")
                         ->excludes(muteOption);
  app.add_flag("--stems", settings.stems,
               "one file per channel, each the song with every other channel muted: OUT-ch01.wav, OUT-ch02.wav...")
      ->excludes(muteOption)
      ->excludes(soloOption);

  std::string problem;
  // Must come before the parse, which would take the 4 of --loop 4 as the name of a module or
  // output.
  if (LoopCountGiven(argc, argv, problem)) {
    std::fprintf(stderr, "quandrel-render: %s\n", problem.c_str());
    return UsageError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help and --version; exit prints their text and returns 0. For real
    // errors it prints the line set by failure_message, and its code is replaced by 2.
    return app.exit(error) == 0 ? 0 : UsageError;
  }
  // The rate goes first because --info needs it and CheckNumbers derives a limit from it.
  if (!CheckRate(numbers.rate, settings.rate, problem)) {
    std::fprintf(stderr, "quandrel-render: %s\n", problem.c_str());
    return UsageError;
  }
  // Later tests overwrite problem, so the last one that applies is told: --info -o x without a
  // module complains of the output.
  if (info) {
    for (const std::string& file : request.files) {
      if (file.empty()) problem = "an empty name is not a module (the song built into the program is --embedded)";
    }
    if (request.files.empty() && !request.embedded) problem = "name the modules to tell of, or --embedded";
    if (!request.output.empty()) problem = "--info renders nothing: name no output";
    if (!problem.empty()) {
      std::fprintf(stderr, "quandrel-render: %s\n", problem.c_str());
      return UsageError;
    }
    std::vector<std::string> inputs = request.files;
    // The embedded song goes first, as an empty name, the same mark the job list uses.
    if (request.embedded) inputs.insert(inputs.begin(), std::string());
    return PrintModuleInfo(inputs, settings.rate);
  }
  // The chain stops at the first refusal, so problem holds that one's message. An absent --mute or
  // --solo is skipped, leaving its channel setting as it was.
  if ((!muteText.empty() && !ParseChannels(muteText, "--mute", settings.mutedChannels, problem)) ||
      (!soloText.empty() && !ParseChannels(soloText, "--solo", settings.soloChannels, problem)) ||
      !CheckNumbers(numbers, settings, threads, problem)) {
    std::fprintf(stderr, "quandrel-render: %s\n", problem.c_str());
    return UsageError;
  }

  // Compares the formats found, not the words typed, so raw in another case still agrees.
  if (raw && !formatName.empty() && FormatNamed(formatName) != FormatNamed("raw")) {
    std::fprintf(stderr, "quandrel-render: --raw and --format %s disagree\n", formatName.c_str());
    return UsageError;
  }
  // Null leaves the choice to each output's extension; files named inside a directory then get
  // .wav.
  request.format = raw ? FormatNamed("raw") : formatName.empty() ? nullptr : FormatNamed(formatName);
  // --repeat 3 gives loop true and passes 3; --loop alone gives loop true and passes 0, which
  // stands for no end. With neither, both keep their defaults. The parser has already refused the
  // two together.
  if (!numbers.repeat.empty()) settings.length.loop = true;
  if (settings.length.loop && numbers.repeat.empty()) settings.length.passes = 0;  // --loop: no end
  JobList list;
  // MakeJobList reads an empty output as no -o at all, so -o with an empty value has to be caught
  // here by the option's count.
  if (app.count("--output") > 0 && request.output.empty()) problem = "-o names no directory, pattern or file";
  if (!problem.empty() || !MakeJobList(request, list, problem)) {
    std::fprintf(stderr, "quandrel-render: %s\n", problem.c_str());
    return UsageError;
  }
  // MakeJobList has given every job a format, so the pointer can be followed here. All jobs are
  // looked at before any starts: one unsuitable rate or output refuses the whole batch.
  for (const RenderJob& job : list.jobs) {
    // Before any output is opened: a rate the encoder would refuse must not cost the old file.
    if (!FormatTakesRate(*job.format, settings.rate, problem)) {
      std::fprintf(stderr, "quandrel-render: %s\n", problem.c_str());
      return UsageError;
    }
    if (settings.stems && job.output == "-") {
      std::fprintf(stderr,
                   "quandrel-render: --stems writes one file per channel: name a file, a directory or a pattern\n");
      return UsageError;
    }
  }
  // Jobs run side by side, so the trace lines of several modules would mix on standard error.
  if (settings.trace && list.jobs.size() > 1) {
    std::fprintf(stderr, "quandrel-render: --trace follows one module at a time\n");
    return UsageError;
  }
  // A directory that cannot be made is a failure of the work, not of the command line, hence 1
  // rather than 2.
  if (!MakeDirectories(list.directories)) return 1;

  // Goes before RenderAll, whose workers and waiting loop ask StopRequested as they run.
  InstallStopHandlers();
  // --progress wins over the other conditions. Without it the bar needs a terminal and no --trace,
  // whose lines go to standard error too and would be broken up by it.
  const bool showProgress = progress || (!noProgress && !settings.trace && isatty(fileno(stderr)));
  Console console(showProgress);
  const int status = RenderAll(list.jobs, settings, threads, console);
  // RenderAll has joined its threads by now, so no worker is still running when the program ends
  // here. A stop that came after its last test is honoured too.
  if (StopRequested()) EndByStop();
  return status;
}

// Errors the libraries report by throwing (such as running out of memory) end in one line too.
int main(int argc, char** argv) {
  // Parse errors are caught in Run, so what arrives here counts as a failed run and gives 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quandrel-render: %s\n", error.what());
    return 1;
  }
}
