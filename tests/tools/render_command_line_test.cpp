// quandrel-render's command line as shells and users meet it: numbers checked for what they mean,
// empty names, the module never its own output, --loop as a flag, patterns that make their
// directories, a module cut short told, a hostile tempo bounded, and a shell loop that Ctrl-C
// stops.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/tools/render_programs.h"

namespace {

using namespace render_programs;
using quandrel::BlockBytes;

// Two orders of a looped melody, 15.36 s.
xm::ModuleDescription Melody() {
  xm::ModuleDescription description = TwoSidedModule();
  description.songLength = 2;
  description.orders = {0, 0};
  return description;
}

struct CommandLine : ProgramTest {
  fs::path work;  // what the tool writes into, and nothing else
  fs::path module;

  void SetUp() override {
    ProgramTest::SetUp();
    work = directory / "work";
    module = directory / "melody.xm";
    fs::create_directories(work);
    WriteModule(module, Melody());
  }

  Result Render(const std::vector<std::string>& arguments) { return Run(Tool(arguments), directory / "stdout"); }
  std::string In(const char* name) const { return (work / name).string(); }
};

std::string OneProblem(const std::string& errors) {
  const std::vector<std::string> problems = Problems(errors);
  return problems.size() == 1 ? problems[0].substr(std::strlen("quandrel-render: ")) : "(lines: " + errors + ")";
}

TEST_F(CommandLine, EveryBadNumberIsRefusedInWords) {
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const std::string bounds = " must be between 0.001 and 86400, not ";
  const Case cases[] = {
      {{"--seconds", "1e15"}, "--seconds" + bounds + "\"1e15\""},
      {{"--seconds", "1e19"}, "--seconds" + bounds + "\"1e19\""},
      {{"--seconds", "nan"}, "--seconds" + bounds + "\"nan\""},
      {{"--seconds", "inf"}, "--seconds" + bounds + "\"inf\""},
      {{"--seconds", "0"}, "--seconds" + bounds + "\"0\""},
      {{"--seconds", "-1"}, "--seconds" + bounds + "\"-1\""},
      {{"--seconds", "1e-400"}, "--seconds" + bounds + "\"1e-400\""},
      {{"--seconds", "86400.01"}, "--seconds" + bounds + "\"86400.01\""},
      {{"--seconds", "ten"}, "--seconds" + bounds + "\"ten\""},
      {{"--seconds", "5s"}, "--seconds" + bounds + "\"5s\""},
      {{"--blocks", "18446744073709551616"},
       "--blocks must be a whole number between 1 and 4050000, not \"18446744073709551616\""},
      {{"--blocks", "0"}, "--blocks must be a whole number between 1 and 4050000, not \"0\""},
      {{"--blocks", "4050001"}, "--blocks must be a whole number between 1 and 4050000, not \"4050001\""},
      {{"--blocks", "2.5"}, "--blocks must be a whole number between 1 and 4050000, not \"2.5\""},
      {{"--repeat", "0"}, "--repeat must be a whole number between 1 and 10000, not \"0\""},
      {{"--repeat", "10001"}, "--repeat must be a whole number between 1 and 10000, not \"10001\""},
      {{"--volume", "26"}, "--volume must be a whole number between 0 and 25, not \"26\""},
      {{"--volume", "-1"}, "--volume must be a whole number between 0 and 25, not \"-1\""},
      {{"-j", "0"}, "--jobs must be a whole number between 1 and 1024, not \"0\""},
      {{"--rate", "0"}, "--rate must be a whole number between 8000 and 192000, not \"0\""},
      {{"--rate", "7999"}, "--rate must be a whole number between 8000 and 192000, not \"7999\""},
      {{"--rate", "192001"}, "--rate must be a whole number between 8000 and 192000, not \"192001\""},
      {{"--rate", "44100.5"}, "--rate must be a whole number between 8000 and 192000, not \"44100.5\""},
      {{"--rate", "cd"}, "--rate must be a whole number between 8000 and 192000, not \"cd\""},
      // A day at the rate chosen.
      {{"--rate", "44100", "--blocks", "3720938"},
       "--blocks must be a whole number between 1 and 3720937, not \"3720938\""},
      {{"--loop", "3"}, "--loop takes no number: --repeat 3 plays 3 passes"},
      {{"--loop=3"}, "--loop takes no number: --repeat 3 plays 3 passes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<std::string> arguments{module.string(), In("out.raw")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result result = Render(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(OneProblem(result.errors), c.problem);
    EXPECT_TRUE(fs::is_empty(work));
  }

  // The edges themselves are taken: a rendering as short as asked, or, for the longest ones, a
  // module that is missing (so that nothing long is rendered) told as such rather than the number.
  struct Edge {
    std::vector<std::string> arguments;
    size_t bytes;  // of the output; 0 for the missing module
  };
  const Edge edges[] = {
      {{"--seconds", "0.001", "--loop"}, BlockBytes},
      {{"--blocks", "1"}, BlockBytes},
      {{"--blocks", "2", "--volume", "0"}, 2 * BlockBytes},
      {{"--blocks", "2", "--volume", "25", "--repeat", "1", "-j", "1024"}, 2 * BlockBytes},
      {{"--rate", "8000", "--blocks", "1"}, BlockBytes},
      {{"--rate", "192000", "--blocks", "1"}, BlockBytes},
      {{"--seconds", "86400"}, 0},
      {{"--blocks", "4050000"}, 0},
      {{"--repeat", "10000"}, 0},
      {{"--rate", "44100", "--blocks", "3720937"}, 0},
  };
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.arguments[0] + " " + edge.arguments[1]);
    fs::remove_all(work);
    fs::create_directories(work);
    std::vector<std::string> arguments{edge.bytes ? module.string() : (directory / "missing.xm").string(),
                                       In("out.raw")};
    arguments.insert(arguments.end(), edge.arguments.begin(), edge.arguments.end());
    const Result result = Render(arguments);
    if (edge.bytes) {
      EXPECT_EQ(result.status, 0) << result.errors;
      EXPECT_EQ(fs::file_size(In("out.raw")), edge.bytes);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(OneProblem(result.errors), (directory / "missing.xm").string() + ": no such file");
    }
  }
}

// A rate the format's encoder cannot take is a usage error told before any output is opened: an
// existing file stays as it was even with --force, no directory is made, nothing reaches standard
// output.
TEST_F(CommandLine, ARateTheFormatCannotTakeTouchesNothing) {
  const std::string opus = "opus takes only 8000, 12000, 16000, 24000 or 48000 Hz, not --rate ";
  const std::string mp3 =
      "mp3 takes only 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not --rate ";
  const std::string flac = "flac takes only rates up to 65535 Hz and multiples of 10 Hz above that, not --rate ";
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const Case cases[] = {
      {{In("old.opus"), "--rate", "44100"}, opus + "44100"},
      {{In("old.mp3"), "--rate", "96000"}, mp3 + "96000"},
      {{In("old.mp3"), "--rate", "11024"}, mp3 + "11024"},
      {{In("old.flac"), "--rate", "65541"}, flac + "65541"},
      {{In("old.flac"), "--rate", "96001", "--stems"}, flac + "96001"},
      {{"-o", In("made/"), "--format", "opus", "--rate", "22050"}, opus + "22050"},
      {{"-", "--format", "opus", "--rate", "8001"}, opus + "8001"},
  };
  const std::vector<std::string> old{"old.flac", "old.mp3", "old.opus"};
  for (const std::string& name : old) WriteAll(work / name, "the user's " + name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<std::string> arguments{module.string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("--force");
    const Result result = Render(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(OneProblem(result.errors), c.problem);
    EXPECT_EQ(Names(work), old);
    for (const std::string& name : old) EXPECT_EQ(ReadAll(work / name), "the user's " + name);
    EXPECT_EQ(ReadAll(directory / "stdout"), "");
  }
}

TEST_F(CommandLine, LoopIsAFlagAndRepeatCountsPasses) {
  const Result looped = Render({"--loop", module.string(), In("looped.raw"), "--seconds", "20"});
  ASSERT_EQ(looped.status, 0) << looped.errors;
  EXPECT_EQ(fs::file_size(In("looped.raw")), 938 * BlockBytes) << "20 s, in whole blocks";
  const Result slower = Render({"--loop", module.string(), In("looped44.raw"), "--seconds", "20", "--rate", "44100"});
  ASSERT_EQ(slower.status, 0) << slower.errors;
  EXPECT_EQ(fs::file_size(In("looped44.raw")), 862 * BlockBytes) << "20 s at 44100 Hz, in whole blocks";
  const Result twice = Render({"--repeat", "2", module.string(), In("twice.raw")});
  ASSERT_EQ(twice.status, 0) << twice.errors;
  const std::string once = ExpectedRender(Melody());
  EXPECT_EQ(ReadAll(In("twice.raw")).size(), 2 * once.size());
  EXPECT_EQ(ReadAll(In("twice.raw")).substr(0, once.size()), once);
}

TEST_F(CommandLine, AnEmptyNameIsAUsageError) {
  const std::string empty =
      "an empty name is neither a module nor an output (the song built into the program is "
      "--embedded)";
  const std::vector<std::string> cases[] = {
      {"", In("out.wav")}, {module.string(), ""}, {"-o", work.string(), module.string(), ""}, {"--embedded", ""}};
  for (const std::vector<std::string>& arguments : cases) {
    const Result result = Render(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(OneProblem(result.errors), empty);
  }
  const Result noOutput = Render({"-o", "", module.string()});
  EXPECT_EQ(noOutput.status, 2);
  EXPECT_EQ(OneProblem(noOutput.errors), "-o names no directory, pattern or file");
  EXPECT_TRUE(fs::is_empty(work));
}

// Even with --force: by its path, another spelling of it, a link, a hard link, or a pattern that
// lands on it, in a batch too.
TEST_F(CommandLine, TheModuleIsNeverItsOwnOutput) {
  const fs::path song = work / "song.xm", other = work / "other.xm";
  fs::copy_file(module, song);
  fs::copy_file(module, other);
  fs::create_symlink("song.xm", work / "link.wav");
  fs::create_hard_link(song, work / "hard.wav");
  const std::string bytes = ReadAll(song);
  const std::string dotted = (work / "." / "song.xm").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{song.string(), song.string(), "--format", "raw"}, song.string()},
      {{song.string(), dotted, "--format", "raw"}, dotted},
      {{song.string(), In("link.wav")}, In("link.wav")},
      {{song.string(), In("hard.wav")}, In("hard.wav")},
      {{"-o", (work / "{name}.xm").string(), "--format", "raw", song.string()}, song.string()},
      {{"-o", (work / "{name}.xm").string(), "--format", "raw", other.string(), song.string()}, other.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--force");
    const Result result = Render(arguments);
    EXPECT_EQ(result.status, 2);
    const std::string problem = OneProblem(result.errors);
    EXPECT_EQ(problem.rfind(c.output + " would overwrite the module ", 0), 0u) << problem;
    EXPECT_EQ(ReadAll(song), bytes);
    EXPECT_EQ(ReadAll(other), bytes);
    EXPECT_EQ(Names(work), (std::vector<std::string>{"hard.wav", "link.wav", "other.xm", "song.xm"}));
  }
}

TEST_F(CommandLine, APatternMakesItsDirectories) {
  const fs::path second = directory / "second.xm";
  fs::copy_file(module, second);
  const Result result = Render(
      {"-o", (work / "music" / "{name}" / "{name}.raw").string(), "--blocks", "3", module.string(), second.string()});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(fs::file_size(work / "music" / "melody" / "melody.raw"), 3 * BlockBytes);
  EXPECT_EQ(fs::file_size(work / "music" / "second" / "second.raw"), 3 * BlockBytes);
}

// The loader's own account of where the data ran out, one line, and what it holds still plays.
TEST_F(CommandLine, AModuleCutShortIsToldAndPlays) {
  xm::ModuleDescription two = Melody();
  two.instruments[0].samples[0].data.resize(400);  // 200 frames each, 16-bit: 400 bytes
  two.instruments[1].samples[0].data.resize(400);
  const std::vector<uint8_t> whole = xm::BuildModule(two);
  const size_t lastInstrument = whole.size() - (263 + 40 + 400);
  struct Case {
    size_t length;
    std::string problem;
  };
  const Case cases[] = {
      {200, "the file ends early, in its header: its patterns and instruments are missing"},
      {350,
       "the file ends early, in pattern 0 of 1: it and the patterns after it are incomplete, and all 2 "
       "instruments are missing"},
      {lastInstrument - 10,
       "the file ends early, in the samples of instrument 1 of 2: they are cut short, and "
       "instrument 2 is missing"},
      {lastInstrument + 20, "the file ends early, in instrument 2 of 2: instrument 2 is missing"},
      {whole.size() - 10, "the file ends early, in the samples of instrument 2 of 2: they are cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const fs::path cut = directory / "cut.xm";
    WriteAll(cut, std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
    fs::remove(work / "cut.raw");
    const Result result = Render({cut.string(), In("cut.raw")});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(OneProblem(result.errors), cut.string() + ": " + c.problem + "; what it holds plays");
    EXPECT_GT(fs::file_size(work / "cut.raw"), 0u);
  }
  WriteAll(directory / "whole.xm", std::string(whole.begin(), whole.end()));
  const Result complete = Render({(directory / "whole.xm").string(), In("whole.raw")});
  EXPECT_EQ(complete.status, 0);
  EXPECT_TRUE(Problems(complete.errors).empty()) << complete.errors;
}

// No more is read than a song may take (256 MiB): a larger file is refused by its size, an
// endless stream once it passes the ceiling, and the tool stops reading there.
TEST_F(CommandLine, AModuleIsReadNoFurtherThanTheCeiling) {
  constexpr uint64_t Ceiling = uint64_t{256} << 20;
  const fs::path large = directory / "large.xm";
  fs::copy_file(module, large);
  fs::resize_file(large, 300u << 20);  // sparse: costs no disk
  const Result file = Render({large.string(), In("large.raw")});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(OneProblem(file.errors), large.string() + ": too large for an XM module (256 MiB at most)");

  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int errors = OpenForWriting(directory / "stderr");
  const int out = OpenForWriting(directory / "stdout");
  const pid_t pid = Start(Tool({"-", In("endless.raw")}), ends[0], out, errors, temporary);
  close(ends[0]);
  close(out);
  close(errors);
  std::signal(SIGPIPE, SIG_IGN);  // the tool going is told as EPIPE
  uint64_t written = 0;           // until the tool stops reading and goes
  const std::vector<char> zeros(1 << 16);
  for (ssize_t n; (n = write(ends[1], zeros.data(), zeros.size())) > 0;) written += static_cast<uint64_t>(n);
  close(ends[1]);
  EXPECT_EQ(Wait(pid), 1);
  EXPECT_EQ(OneProblem(ReadAll(directory / "stderr")), "standard input: too large for an XM module (256 MiB at most)");
  EXPECT_GT(written, Ceiling);
  EXPECT_LT(written, Ceiling + (4u << 20)) << "a chunk and the pipe's buffer past the ceiling at most";
  EXPECT_TRUE(fs::is_empty(work));
}

// One tick per frame on 64 channels, 65535 ticks a row: the one pass would take minutes of CPU
// time. It ends where the length probe's budget of ticks ran out, 2^24 / 64 ticks.
TEST_F(CommandLine, AHostileTempoEndsThePassAtTheTickBudget) {
  xm::ModuleDescription hostile = Melody();
  hostile.channelWord = 64;
  hostile.tempo = 65535;
  hostile.bpm = 65535;
  hostile.patterns[0].cells.assign(64 * 64, {});
  hostile.patterns[0].cells[0] = {.note = 49, .instrument = 1};
  WriteModule(directory / "hostile.xm", hostile);
  const Result result = Render({(directory / "hostile.xm").string(), In("hostile.raw")});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(fs::file_size(In("hostile.raw")), 256 * BlockBytes) << "262144 ticks of one frame";
  EXPECT_NE(result.errors.find("length unknown (too many ticks to count in advance); rendered as far as they were "
                               "counted, 0:05.5"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find(In("hostile.raw") + ": 5.461 s rendered, as far as its ticks could be counted"),
            std::string::npos)
      << result.errors;

  // Asked for a length, it renders that length.
  const Result asked = Render({(directory / "hostile.xm").string(), In("asked.raw"), "--seconds", "6"});
  ASSERT_EQ(asked.status, 0) << asked.errors;
  EXPECT_EQ(fs::file_size(In("asked.raw")), 282 * BlockBytes);
}

// --info tells each module's facts and renders nothing.
TEST_F(CommandLine, InfoTellsTheFactsAndWritesNothing) {
  const Result result = Render({"--info", module.string(), (directory / "missing.xm").string()});
  EXPECT_EQ(result.status, 1) << "a module that cannot be read";
  EXPECT_EQ(OneProblem(result.errors), (directory / "missing.xm").string() + ": no such file");
  EXPECT_EQ(ReadAll(directory / "stdout"), module.string() +
                                               "\n  title: \"two sides\"\n"
                                               "  order positions: 2 (the song goes on at 0 after the last)\n"
                                               "  channels: 2, patterns: 1, instruments: 2, samples: 2\n"
                                               "  speed 6, BPM 125, linear frequencies\n"
                                               "  one pass: 0:15.4, to the end of the song\n");
  EXPECT_EQ(Render({"--info", module.string(), "-o", In("x.wav")}).status, 2);
  EXPECT_TRUE(fs::is_empty(work));
}

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
  return samples;
}

// One file per channel, each the song with every other channel muted: together they are the
// whole mix, within one LSB each where it does not clip. Batches and the output rules hold.
TEST_F(CommandLine, StemsAreOneFilePerChannelAndAddUpToTheMix) {
  ASSERT_EQ(Render({module.string(), In("whole.raw")}).status, 0);
  const Result stems = Render({"--stems", module.string(), In("song.raw")});
  ASSERT_EQ(stems.status, 0) << stems.errors;
  EXPECT_EQ(Names(work), (std::vector<std::string>{"song-ch01.raw", "song-ch02.raw", "whole.raw"}));
  const std::vector<int16_t> whole = Samples(ReadAll(In("whole.raw")));
  const std::vector<int16_t> left = Samples(ReadAll(In("song-ch01.raw"))),
                             right = Samples(ReadAll(In("song-ch02.raw")));
  ASSERT_EQ(left.size(), whole.size());
  ASSERT_EQ(right.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) ASSERT_LE(std::abs(left[i] + right[i] - whole[i]), 2) << i;
  EXPECT_NE(left, right);

  // --solo and --mute give the stems' frames.
  ASSERT_EQ(Render({"--solo", "1", module.string(), In("solo.raw")}).status, 0);
  EXPECT_EQ(ReadAll(In("solo.raw")), ReadAll(In("song-ch01.raw")));
  ASSERT_EQ(Render({"--mute", "1", module.string(), In("mute.raw")}).status, 0);
  EXPECT_EQ(ReadAll(In("mute.raw")), ReadAll(In("song-ch02.raw")));

  // An existing stem is not replaced without --force; a batch names its stems by module.
  const Result again = Render({"--stems", module.string(), In("song.raw")});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(OneProblem(again.errors), In("song-ch01.raw") + " exists; add --force to replace it");
  const Result batch =
      Render({"--stems", "-o", (work / "stems/").string(), "--format", "flac", "--blocks", "2", module.string()});
  ASSERT_EQ(batch.status, 0) << batch.errors;
  EXPECT_EQ(Names(work / "stems"), (std::vector<std::string>{"melody-ch01.flac", "melody-ch02.flac"}));

  const Result stream = Render({"--stems", module.string(), "-"});
  EXPECT_EQ(stream.status, 2);
  EXPECT_EQ(OneProblem(stream.errors), "--stems writes one file per channel: name a file, a directory or a pattern");
  const Result missing = Render({"--mute", "3", module.string(), In("x.raw")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(OneProblem(missing.errors), module.string() + " has 2 channels: --mute names channel 3");
  EXPECT_EQ(Render({"--solo", "0", module.string(), In("x.raw")}).status, 2);
  EXPECT_EQ(Render({"--mute", "1,", module.string(), In("x.raw")}).status, 2);
}

// A start position: order 1 of two orders of one pattern, started afresh, is the song's first
// order again; a time runs the sequencer there, and what is left of the pass is rendered.
TEST_F(CommandLine, RenderingStartsWhereAsked) {
  ASSERT_EQ(Render({module.string(), In("whole.raw")}).status, 0);
  const Result order = Render({"--start-order", "1", module.string(), In("order.raw")});
  ASSERT_EQ(order.status, 0) << order.errors;
  const std::string whole = ReadAll(In("whole.raw")), fromOrder = ReadAll(In("order.raw"));
  EXPECT_EQ(fromOrder.size(), whole.size() / 2);
  EXPECT_EQ(fromOrder, whole.substr(0, fromOrder.size()));
  EXPECT_NE(order.errors.find("2 channels, 0:07.7, to the end of the song"), std::string::npos) << order.errors;
  const Result time = Render({"--start-time", "7.68", module.string(), In("time.raw")});
  ASSERT_EQ(time.status, 0) << time.errors;
  EXPECT_EQ(ReadAll(In("time.raw")).size(), whole.size() / 2);
  // At another rate the time is the song's all the same.
  ASSERT_EQ(Render({"--rate", "44100", module.string(), In("whole44.raw")}).status, 0);
  ASSERT_EQ(Render({"--rate", "44100", "--start-time", "7.68", module.string(), In("time44.raw")}).status, 0);
  const std::string whole44 = ReadAll(In("whole44.raw"));
  EXPECT_EQ(whole44.size(), 768u * 882 * 4) << "768 ticks of 20 ms";
  EXPECT_EQ(ReadAll(In("time44.raw")).size(), whole44.size() / 2);
  const Result past = Render({"--start-order", "2", module.string(), In("past.raw")});
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(OneProblem(past.errors), module.string() + " has 2 order positions: --start-order 2 names none (0 to 1)");
  EXPECT_EQ(Render({"--start-time", "-1", module.string(), In("x.raw")}).status, 2);
}

// What a terminal's Ctrl-C does to `for f in a b; do quandrel-render ...; done`: the whole process
// group gets SIGINT. The tool cleans up and dies by the signal, so the shell stops the loop too
// (a shell goes on when its child exits with a status, taking the signal as handled).
TEST_F(CommandLine, CtrlCStopsAShellLoop) {
  const std::string loop =
      "for f in first second; do \"$0\" \"$1\" \"" + work.string() + "/$f.raw\" --loop --seconds 3000; done";
  const int in = open(nothing.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = OpenForWriting(directory / "stdout");
  const int errors = OpenForWriting(directory / "stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // a group of its own, as a terminal's job
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> words{"/bin/bash", "-c", loop, QUANDREL_RENDER_TOOL, module.string()};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t shell = -1;
  ASSERT_EQ(posix_spawn(&shell, argv[0], &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in);
  close(out);
  close(errors);

  // Under way once the first rendering's temporary file has grown.
  bool underWay = false;
  for (int tries = 0; !underWay && tries < 5000 && waitpid(shell, nullptr, WNOHANG) == 0; ++tries) {
    for (const auto& entry : fs::directory_iterator(work)) {
      std::error_code ignored;
      underWay = underWay || fs::file_size(entry.path(), ignored) > 0;
    }
    if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(underWay) << ReadAll(directory / "stderr");
  ASSERT_EQ(kill(-shell, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the shell stops by SIGINT: " << status;
  EXPECT_TRUE(fs::is_empty(work)) << "the first rendering cleaned up, the second never started";
  EXPECT_EQ(ReadAll(directory / "stderr").find("second"), std::string::npos) << ReadAll(directory / "stderr");
}

}  // namespace
