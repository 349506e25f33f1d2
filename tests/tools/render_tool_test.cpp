// quandrel-render run as a program: it writes exactly what RenderBlock gives, block by block, in
// every format it offers, streams to pipes as it renders, renders batches, stops cleanly on a
// signal, and tells each problem in one line with the exit status for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "include/quandrel/quandrel.h"
#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "player/sample_conversion.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quandrel::BlockBytes;

constexpr char Title[] = "render fixture";

// A two-channel module of two orders with a melody over a looped sample, about 15 seconds.
xm::ModuleDescription FixtureModule() {
  xm::ModuleDescription description;
  description.name = Title;
  description.channelWord = 2;
  description.songLength = 2;
  description.orders = {0, 0};
  description.patterns[0].cells.assign(64 * 2, {});
  for (int row = 0; row < 64; row += 4)
    description.patterns[0].cells[row * 2] = {.note = static_cast<uint8_t>(40 + row / 4), .instrument = 1};
  description.patterns[0].cells[8 * 2 + 1] = {
      .note = 30, .instrument = 1, .volume = 0x30, .effect = 4, .parameter = 0x48};
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  std::vector<int16_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(i < 32 ? 12000 : -12000);
  sample.data = xm::DeltaCode16(wave);
  sample.type = 0x10 | 2;  // 16-bit, ping-pong loop
  sample.loopLength = 128;
  instrument.samples = {sample};
  instrument.volumeEnvelope = {.points = {{0, 64}, {20, 30}, {40, 50}}, .sustain = 1, .type = 1 | 2};
  instrument.fadeout = 500;
  description.instruments = {instrument};
  return description;
}

// The fixture's frames as RenderBlock gives them: one pass, to where the song jumps back (the
// last block up to there), or `blockLimit` blocks looping.
std::string ExpectedRender(uint64_t blockLimit = 0) {
  auto loaded = xm::LoadFromMemory(xm::BuildModule(FixtureModule()), quandrel::SongEnd{.passes = blockLimit ? 0u : 1u});
  EXPECT_TRUE(loaded->loaded);
  auto stream = std::make_unique<quandrel::OutputStream>();
  std::string expected;
  for (uint64_t done = 0; blockLimit == 0 || done < blockLimit; ++done) {
    const uint32_t block = stream->nextBlock;
    if (RenderBlock(loaded->model, loaded->playback, *stream, quandrel::mixBuffer) ==
        quandrel::BlockResult::SongEnded) {
      uint8_t last[BlockBytes];
      uint32_t left = 0, right = 0;
      quandrel::ConvertMixBlock(quandrel::mixBuffer, quandrel::UnityVolume, last, left, right);
      expected.append(reinterpret_cast<const char*>(last), stream->framesBeforeEnd * 4);
      break;
    }
    expected.append(reinterpret_cast<const char*>(stream->outputBuffer + block * BlockBytes), BlockBytes);
  }
  return expected;
}

// The fixture's frames as the library renders them at `rate`: one pass, to its end.
std::string LibraryRender(unsigned rate) {
  const std::vector<uint8_t> bytes = xm::BuildModule(FixtureModule());
  int error = QUANDREL_OK;
  quandrel_song* song = quandrel_open_memory(bytes.data(), bytes.size(), rate, &error);
  EXPECT_NE(song, nullptr) << quandrel_error_text(error);
  std::string frames;
  int16_t block[2 * 4096];
  for (size_t n; song && (n = quandrel_render_s16(song, block, 4096)) > 0;) {
    frames.append(reinterpret_cast<const char*>(block), 4 * n);
  }
  quandrel_close(song);
  return frames;
}

// What a WAV file's chunks say: its rate, its byte rate and the samples of its data chunk (to the
// end for the size of a stream).
struct WavParts {
  uint32_t rate = 0, byteRate = 0;
  std::string data;
};

WavParts ParseWav(const std::string& wav) {
  const auto le32 = [&wav](size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(wav[at + i]);
    return value;
  };
  WavParts parts;
  for (size_t at = 12; at + 8 <= wav.size();) {
    const std::string tag = wav.substr(at, 4);
    const uint32_t size = le32(at + 4);
    if (tag == "fmt " && at + 20 <= wav.size()) {
      parts.rate = le32(at + 12);
      parts.byteRate = le32(at + 16);
    }
    if (tag == "data") {
      parts.data = wav.substr(at + 8, size == 0xFFFFFFFF ? std::string::npos : size);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return parts;
}

// Whether the linked libsndfile encodes stereo at `rate` in `format`: it opens, takes a block and
// closes without a failure (FLAC refuses some rates only at its first write).
bool EncoderTakes(int format, int rate, const fs::path& path) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const std::vector<int> frames(2 * 1024, 1 << 24);
  const bool written = sf_writef_int(file, frames.data(), 1024) == 1024;
  const bool closed = sf_close(file) == 0;
  std::error_code ignored;
  fs::remove(path, ignored);
  return written && closed;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that tell a problem.
std::vector<std::string> Problems(const std::string& errors) {
  std::vector<std::string> problems;
  for (const std::string& line : Lines(errors)) {
    if (line.rfind("quandrel-render: ", 0) == 0) problems.push_back(line);
  }
  return problems;
}

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What posix_spawn takes: the strings' characters, then a null pointer.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The exit status as a shell shows it: the code, or 128 + the signal that ended the process.
int StatusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

struct RenderTool : testing::Test {
  // Of this process, so that several builds may run their tests at once.
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-render-tool-test-" + std::to_string(getpid()));
  fs::path work = directory / "work";      // what the tool writes; temporary files would show here
  fs::path temporary = directory / "tmp";  // the tool's TMPDIR: it must stay empty
  fs::path module = directory / "fixture.xm";

  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(work);
    fs::create_directories(temporary);
    const auto bytes = xm::BuildModule(FixtureModule());
    std::ofstream(module, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(directory / "text.xm") << "not a module at all";
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(temporary)) << "nothing is left in TMPDIR";
    std::error_code ignored;
    fs::permissions(directory / "unreadable.xm", fs::perms::owner_all, ignored);
    fs::remove_all(directory);
  }

  // Starts the tool with its standard input from a file, output and errors to descriptors.
  pid_t Start(const std::vector<std::string>& arguments, int out, int errors, const fs::path& in = {}) {
    std::vector<std::string> words{QUANDREL_RENDER_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(words);
    std::vector<std::string> settings{"TMPDIR=" + temporary.string()};
    for (char** variable = environ; *variable; ++variable) {
      if (std::strncmp(*variable, "TMPDIR=", 7) != 0) settings.emplace_back(*variable);
    }
    std::vector<char*> envp = Pointers(settings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string input = in.empty() ? (directory / "text.xm").string() : in.string();
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return StatusOf(status);
  }

  struct Result {
    int status;
    std::string out, errors;
  };

  // Runs the tool to its end, standard output and errors captured in files of the test's own.
  Result Run(const std::vector<std::string>& arguments, const fs::path& in = {}) {
    const fs::path outPath = directory / "stdout", errorPath = directory / "stderr";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Start(arguments, out, errors, in);
    close(out);
    close(errors);
    const int status = Wait(pid);
    return {status, ReadAll(outPath), ReadAll(errorPath)};
  }

  std::string In(const char* name) const { return (work / name).string(); }
};

TEST_F(RenderTool, WritesWhatRenderBlockGivesUpToTheSongsEnd) {
  const std::string expected = ExpectedRender();
  ASSERT_GT(expected.size(), 100u * BlockBytes);
  const Result raw = Run({module.string(), In("out.raw")});
  ASSERT_EQ(raw.status, 0) << raw.errors;
  EXPECT_EQ(ReadAll(In("out.raw")), expected);
  const std::vector<std::string> lines = Lines(raw.errors);
  ASSERT_EQ(lines.size(), 2u) << raw.errors;
  EXPECT_EQ(lines[0].rfind(module.string() + ": \"render fixture\", 2 order positions, 2 channels, ", 0), 0u);
  // One pass: its last row (0.128 s) is played to the end; 15.36 s is told rounded, 0:15.4.
  EXPECT_EQ(lines[1], In("out.raw") + ": 15.360 s rendered, to the end of the song");
  EXPECT_EQ(lines[0].substr(lines[0].find("2 channels, ")), "2 channels, 0:15.4, to the end of the song");

  // From standard input, the same.
  const Result piped = Run({"-", In("stdin.raw")}, module);
  ASSERT_EQ(piped.status, 0) << piped.errors;
  EXPECT_EQ(ReadAll(In("stdin.raw")), expected);
  EXPECT_EQ(Lines(piped.errors)[0].rfind("standard input: \"render fixture\"", 0), 0u);
  EXPECT_EQ(Names(work), (std::vector<std::string>{"out.raw", "stdin.raw"}));
}

// A song that jumps back plays one pass, up to the jump, unless more passes are asked for.
TEST_F(RenderTool, OnePassOfASongThatLoopsOrAsManyAsAskedFor) {
  xm::ModuleDescription looping = FixtureModule();
  looping.patterns[0].cells[63 * 2 + 1] = {.effect = 11, .parameter = 1};  // B01: order 1 again and again
  const std::vector<uint8_t> bytes = xm::BuildModule(looping);
  std::ofstream(directory / "looping.xm", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string input = (directory / "looping.xm").string();
  const Result once = Run({input, In("once.raw")});
  ASSERT_EQ(once.status, 0) << once.errors;
  const std::vector<std::string> lines = Lines(once.errors);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(lines[0].find("2 channels, ")),
            "2 channels, 0:15.4; the song loops there: order 1 row 63 goes back to order 1 row 0");
  EXPECT_EQ(lines[1], In("once.raw") + ": 15.360 s rendered, up to where the song loops");
  const Result thrice = Run({input, In("thrice.raw"), "--repeat", "3"});
  ASSERT_EQ(thrice.status, 0) << thrice.errors;
  EXPECT_EQ(ReadAll(In("thrice.raw")).size(), (15.360 + 2 * 7.680) * 48000 * 4) << "order 1 twice more";
  EXPECT_EQ(ReadAll(In("thrice.raw")).substr(0, ReadAll(In("once.raw")).size()), ReadAll(In("once.raw")));
}

// At any rate the song keeps its time: the library's frames at that rate, as raw samples and as
// WAV (libsndfile's file, and the header written by hand for a stream), whose header says the
// rate, and lengths told in the song's seconds. A tick is whole frames: 220 at 11025 Hz, not 220.5.
TEST_F(RenderTool, AtAnyRateTheLibrarysFramesInTheSongsOwnTime) {
  struct Case {
    unsigned rate;
    std::string seconds, clock;
  };
  const Case cases[] = {{8000, "15.360", "0:15.4"},
                        {11025, "15.325", "0:15.3"},
                        {44100, "15.360", "0:15.4"},
                        {96000, "15.360", "0:15.4"},
                        {192000, "15.360", "0:15.4"}};
  for (const Case& c : cases) {
    const std::string rate = std::to_string(c.rate);
    SCOPED_TRACE(rate);
    const std::string expected = LibraryRender(c.rate);
    const Result raw = Run({module.string(), In("out.raw"), "--rate", rate, "--force"});
    ASSERT_EQ(raw.status, 0) << raw.errors;
    EXPECT_EQ(ReadAll(In("out.raw")), expected);
    const std::vector<std::string> lines = Lines(raw.errors);
    ASSERT_EQ(lines.size(), 2u) << raw.errors;
    EXPECT_EQ(lines[0].substr(lines[0].find("2 channels, ")), "2 channels, " + c.clock + ", to the end of the song");
    EXPECT_EQ(lines[1], In("out.raw") + ": " + c.seconds + " s rendered, to the end of the song");
    for (const std::string& output : {In("out.wav"), std::string("-")}) {
      SCOPED_TRACE(output);
      const Result wav = Run({module.string(), output, "--rate", rate, "--force"});
      ASSERT_EQ(wav.status, 0) << wav.errors;
      const WavParts parts = ParseWav(output == "-" ? wav.out : ReadAll(output));
      EXPECT_EQ(parts.rate, c.rate);
      EXPECT_EQ(parts.byteRate, 4 * c.rate);
      EXPECT_EQ(parts.data, expected);
    }
    const Result info = Run({"--info", module.string(), "--rate", rate});
    EXPECT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(info.out.find("\n  one pass: " + c.clock + ", to the end of the song\n"), std::string::npos) << info.out;
  }
}

// 48000 Hz is what the tool always rendered: --rate 48000 changes no byte.
TEST_F(RenderTool, TheDefaultRateIs48000ToTheByte) {
  for (const char* extension : {"raw", "wav", "flac"}) {
    SCOPED_TRACE(extension);
    ASSERT_EQ(Run({module.string(), In("default.") + extension}).status, 0);
    ASSERT_EQ(Run({module.string(), In("asked.") + extension, "--rate", "48000"}).status, 0);
    EXPECT_EQ(ReadAll(In("default.") + extension), ReadAll(In("asked.") + extension));
  }
  EXPECT_EQ(ReadAll(In("default.raw")), ExpectedRender());
  EXPECT_EQ(Run({module.string(), "-"}).out, Run({module.string(), "-", "--rate", "48000"}).out);
}

// Each format takes the rates that the linked libsndfile's encoder takes when tried here, and its
// file says the rate; the others are refused before anything is written.
TEST_F(RenderTool, EachFormatTakesTheRatesItsEncoderTakes) {
  const std::string help = Run({"--help"}).out;
  struct Format {
    std::string name;
    int format;
    bool lossless;
  };
  const Format formats[] = {{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
                            {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
                            {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
                            {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
                            {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false}};
  const int rates[] = {8000, 11025, 12000, 22050, 44100, 65535, 65536, 88200, 96001, 192000};
  for (const int rate : rates) {
    const std::string expected = LibraryRender(static_cast<unsigned>(rate)).substr(0, 2 * BlockBytes);
    for (const Format& format : formats) {
      SCOPED_TRACE(format.name + " at " + std::to_string(rate));
      if (help.find("\n  " + format.name + " ") == std::string::npos) continue;  // not in this build
      const std::string path = In("out.") + format.name;
      const Result result = Run({module.string(), path, "--rate", std::to_string(rate), "--blocks", "2", "--loop"});
      if (!EncoderTakes(format.format, rate, directory / ("tried." + format.name))) {
        EXPECT_EQ(result.status, 2);
        const std::vector<std::string> problems = Problems(result.errors);
        ASSERT_EQ(problems.size(), 1u) << result.errors;
        EXPECT_EQ(problems[0].rfind("quandrel-render: " + format.name + " takes only ", 0), 0u) << problems[0];
        EXPECT_TRUE(fs::is_empty(work));
        continue;
      }
      ASSERT_EQ(result.status, 0) << result.errors;
      SF_INFO info{};
      SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(info.samplerate, rate);
      std::vector<int16_t> samples(2 * expected.size());  // room for more than there should be
      const sf_count_t frames = sf_readf_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
      sf_close(file);
      if (format.lossless) {
        ASSERT_EQ(frames * 4, static_cast<sf_count_t>(expected.size()));
        EXPECT_EQ(std::memcmp(samples.data(), expected.data(), expected.size()), 0);
      } else {
        EXPECT_GT(frames, 0);
      }
      fs::remove(path);
    }
  }
}

TEST_F(RenderTool, LimitsAndVolume) {
  ASSERT_EQ(Run({module.string(), In("a.raw"), "--blocks", "7"}).status, 0);
  EXPECT_EQ(ReadAll(In("a.raw")).size(), 7u * BlockBytes);
  ASSERT_EQ(Run({module.string(), In("b.raw"), "--seconds", "30", "--loop"}).status, 0);
  EXPECT_EQ(ReadAll(In("b.raw")), ExpectedRender(1407)) << "30 s, rounded up to whole blocks, looping";
  ASSERT_EQ(Run({module.string(), In("c.raw"), "--blocks", "7", "--volume", "0"}).status, 0);
  const std::string quiet = ReadAll(In("c.raw"));
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](char b) { return b == 0 || b == '\xFF'; }))
      << "level 0 is a factor of 1/32768";
}

TEST_F(RenderTool, EveryProblemIsOneLineWithItsExitStatus) {
  std::ofstream(work / "old.wav") << "old";
  fs::create_directories(directory / "folder.xm");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string problem;
  };
  const std::string text = (directory / "text.xm").string(), missing = (directory / "missing.xm").string();
  std::vector<Case> cases = {
      {{missing, In("out.wav")}, 1, missing + ": no such file"},
      {{(directory / "folder.xm").string(), In("out.wav")},
       1,
       (directory / "folder.xm").string() + ": it is a directory"},
      {{text, In("out.wav")}, 1, text + ": not an XM module"},
      {{module.string(), In("old.wav")}, 1, In("old.wav") + " exists; add --force to replace it"},
      {{text, In("old.wav"), "--force"}, 1, text + ": not an XM module"},
      {{module.string(), In("none/out.wav")}, 1, "cannot write " + In("none/out.wav") + ": no such directory"},
      {{module.string(), In("none/out.wav"), "--seconds", "5"},
       1,
       "cannot write " + In("none/out.wav") + ": no such directory"},
      {{module.string(), In("long.wav"), "--loop", "--seconds", "30000"},
       1,
       In("long.wav") +
           ": too long for a WAV file, which holds 4 GB (372:49.6) at most; use --format flac or --raw, or --seconds"},
      {{module.string(), In("out.xyz")},
       2,
       In("out.xyz") + ": this build does not write \".xyz\" files; it writes wav, "},
      {{module.string(), In("out.wav"), "--bogus"}, 2, "The following argument was not expected: --bogus (see --help)"},
      {{}, 2, "name a module and an output, or several modules with -o DIRECTORY or -o PATTERN"},
      {{module.string(), In("out.wav"), "--loop", "--repeat", "2"}, 2, "--loop excludes --repeat"},
      {{module.string(), In("out.wav"), "--format", "xyz"}, 2, "--format: xyz not in {wav"},
      {{"-o", In("one.wav"), module.string(), text}, 2, "several modules need -o DIRECTORY or a pattern with {name}"},
      {{"-o", work.string(), module.string(), module.string()},
       2,
       "two modules would be written to " + In("fixture.wav")},
      {{"-o", work.string(), "-", "-"}, 2, "standard input (-) can be read only once"},
  };
  if (geteuid() != 0) {  // root reads any file
    std::ofstream(directory / "unreadable.xm") << "x";
    fs::permissions(directory / "unreadable.xm", fs::perms::none);
    cases.push_back({{(directory / "unreadable.xm").string(), In("out.wav")},
                     1,
                     (directory / "unreadable.xm").string() + ": permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Result result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    const std::vector<std::string> problems = Problems(result.errors);
    ASSERT_EQ(problems.size(), 1u) << result.errors;
    EXPECT_EQ(problems[0].rfind("quandrel-render: " + c.problem, 0), 0u) << problems[0];
    EXPECT_EQ(result.errors.find("rendered"), std::string::npos) << "nothing was: " << result.errors;
    EXPECT_EQ(Names(work), std::vector<std::string>{"old.wav"}) << "nothing written, nothing left behind";
    EXPECT_EQ(ReadAll(In("old.wav")), "old");
  }
}

TEST_F(RenderTool, VersionAndHelp) {
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quandrel-render " QUANDREL_VERSION "\n");
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--force", "--format", "-o,--output", "{name}", "Formats", "raw", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

TEST_F(RenderTool, AnExistingFileIsReplacedWithForceOnly) {
  std::ofstream(work / "old.raw") << "old";
  ASSERT_EQ(Run({module.string(), In("old.raw"), "--blocks", "3"}).status, 1);
  EXPECT_EQ(ReadAll(In("old.raw")), "old");
  ASSERT_EQ(Run({module.string(), In("old.raw"), "--blocks", "3", "--force"}).status, 0);
  EXPECT_EQ(ReadAll(In("old.raw")), ExpectedRender(3));
  EXPECT_EQ(Names(work), std::vector<std::string>{"old.raw"});
}

// Every format this build offers (its --help lists them) holds the frames and the title; one it
// does not offer is refused by name.
TEST_F(RenderTool, FormatsHoldTheFramesAndTheTitle) {
  const std::string help = Run({"--help"}).out;
  const std::string expected = ExpectedRender(100);
  struct Case {
    const char* extension;
    int major;
    bool lossless;
  };
  const Case cases[] = {{"wav", SF_FORMAT_WAV, true},
                        {"flac", SF_FORMAT_FLAC, true},
                        {"ogg", SF_FORMAT_OGG, false},
                        {"opus", SF_FORMAT_OGG, false},
                        {"mp3", SF_FORMAT_MPEG, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string path = In("out.") + c.extension;
    const Result result = Run({module.string(), path, "--blocks", "100", "--loop"});
    if (help.find(std::string("\n  ") + c.extension + " ") == std::string::npos) {
      EXPECT_EQ(result.status, 2);
      EXPECT_NE(result.errors.find("does not write \"." + std::string(c.extension) + "\" files"), std::string::npos);
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.errors;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    const char* title = sf_get_string(file, SF_STR_TITLE);
    EXPECT_STREQ(title ? title : "", Title);
    std::vector<int16_t> samples(expected.size());  // room for more than there should be
    const sf_count_t frames = sf_readf_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
    if (c.lossless) {
      ASSERT_EQ(frames * 4, static_cast<sf_count_t>(expected.size()));
      EXPECT_EQ(std::memcmp(samples.data(), expected.data(), expected.size()), 0);
    } else {
      EXPECT_GT(frames, 90 * 1024) << "about the 100 blocks rendered";
    }
  }
  // --format for a name without the extension
  ASSERT_EQ(Run({module.string(), In("named"), "--format", "flac", "--blocks", "10"}).status, 0);
  EXPECT_EQ(ReadAll(In("named")).substr(0, 4), "fLaC");
}

TEST_F(RenderTool, StandardOutputIsWrittenAsTheBlocksAreRendered) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);  // the tool must not hold the reading end itself
  const int errors = open((directory / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = Start({module.string(), "-", "--raw", "--loop", "--seconds", "3000"}, pipeEnds[1], errors);
  close(pipeEnds[1]);
  close(errors);
  std::string received;
  char chunk[65536];
  for (ssize_t n; received.size() < 256 * 1024 && (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<size_t>(n));
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the first bytes arrive while 3000 s are still being rendered";
  const std::string expected = ExpectedRender(64);
  ASSERT_GE(received.size(), expected.size());
  EXPECT_EQ(received.substr(0, expected.size()), expected);

  // A reader that stops early ends the rendering quietly, as for a pipe into `head`.
  close(pipeEnds[0]);
  EXPECT_EQ(Wait(pid), 141);
  EXPECT_TRUE(Problems(ReadAll(directory / "stderr")).empty()) << ReadAll(directory / "stderr");
  EXPECT_TRUE(fs::is_empty(work));
}

// WAV to a stream cannot have its sizes filled in afterwards: it carries those of a stream, which
// readers take as "to the end".
TEST_F(RenderTool, WavToAStreamCarriesTheSizesOfAStream) {
  const Result result = Run({module.string(), "-", "--blocks", "50", "--loop"});
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string& wav = result.out;
  const std::string expected = ExpectedRender(50);
  ASSERT_GT(wav.size(), expected.size() + 44);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(4, 4), "\xFF\xFF\xFF\xFF");
  const size_t title = wav.find(std::string("INAM\x0F\0\0\0", 8) + Title + '\0');
  EXPECT_NE(title, std::string::npos) << "the title in LIST/INFO";
  const size_t data = wav.find("data\xFF\xFF\xFF\xFF");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(wav.substr(data + 8), expected);

  std::ofstream(work / "streamed.wav", std::ios::binary) << wav;
  SF_INFO info{};
  SNDFILE* file = sf_open(In("streamed.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.frames * 4, static_cast<sf_count_t>(expected.size()));
  const char* name = sf_get_string(file, SF_STR_TITLE);
  EXPECT_STREQ(name ? name : "", Title);
  sf_close(file);

  // A name padded with spaces, as XM names are, is tagged without them.
  xm::ModuleDescription padded = FixtureModule();
  padded.name = "padded              ";
  const auto bytes = xm::BuildModule(padded);
  std::ofstream(directory / "padded.xm", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string tagged = Run({(directory / "padded.xm").string(), "-", "--blocks", "1"}).out;
  EXPECT_NE(tagged.find(std::string("INAM\x07\0\0\0padded\0", 15)), std::string::npos);

  // A format whose encoder seeks back cannot go to a stream.
  const Result mp3 = Run({module.string(), "-", "--format", "mp3", "--blocks", "5"});
  if (mp3.errors.find("--format: mp3 not in") == std::string::npos) {
    EXPECT_EQ(mp3.status, 1);
    EXPECT_EQ(Problems(mp3.errors), std::vector<std::string>{"quandrel-render: cannot write standard output: mp3 "
                                                             "cannot be written to a stream (its encoder seeks back); "
                                                             "name a file"});
  }
}

// Every catchable signal that ends a process, in the middle of a long rendering: the old file
// whole, no temporary file, and the tool dies by that signal (without a core file), as a shell
// expects of a program it stopped.
TEST_F(RenderTool, ASignalStopsTheRenderingAndKeepsTheOldFile) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2,  SIGALRM,      SIGVTALRM,
                         SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(work / "old.raw") << "old";
    const int out = open((directory / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errors = open((directory / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid =
        Start({module.string(), In("old.raw"), "--raw", "--loop", "--seconds", "3000", "--force"}, out, errors);
    close(out);
    close(errors);
    // Under way once its temporary file has grown.
    bool underWay = false;
    while (!underWay && waitpid(pid, nullptr, WNOHANG) == 0) {
      for (const auto& entry : fs::directory_iterator(work)) {
        std::error_code ignored;
        underWay = underWay || (entry.path().filename() != "old.raw" && fs::file_size(entry.path(), ignored) > 0);
      }
    }
    ASSERT_TRUE(underWay) << "the rendering ended before the signal: " << ReadAll(directory / "stderr");
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_EQ(ReadAll(In("old.raw")), "old");
    EXPECT_EQ(Names(work), std::vector<std::string>{"old.raw"});
    EXPECT_TRUE(Problems(ReadAll(directory / "stderr")).empty());
  }
}

TEST_F(RenderTool, ABatchRendersEveryModuleItCanAndNamesTheOneItCannot) {
  fs::create_directories(directory / "more");
  fs::copy_file(module, directory / "more" / "second.xm");
  const std::string text = (directory / "text.xm").string();
  const Result result = Run({"-o", work.string(), "--blocks", "20", module.string(), text,
                             (directory / "more" / "second.xm").string(), "-j", "3"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Problems(result.errors),
            std::vector<std::string>{"quandrel-render: " + text + ": not an XM module (it does not begin as one)"});
  EXPECT_EQ(Names(work), (std::vector<std::string>{"fixture.wav", "second.wav"}));
  const std::string expected = ExpectedRender(20);
  for (const char* name : {"fixture.wav", "second.wav"}) {
    const std::string wav = ReadAll(In(name));
    ASSERT_GT(wav.size(), expected.size());
    EXPECT_EQ(wav.substr(wav.size() - expected.size()), expected) << name;
  }

  // A pattern, and the format of its extension.
  const Result pattern =
      Run({"-o", In("{name}-{name}.raw"), "--blocks", "20", module.string(), (directory / "more/second.xm").string()});
  EXPECT_EQ(pattern.status, 0) << pattern.errors;
  EXPECT_EQ(ReadAll(In("fixture-fixture.raw")), expected);
  EXPECT_EQ(ReadAll(In("second-second.raw")), expected);

  // The song built into the program, with --format, into a directory it makes.
  const Result embedded = Run({"--embedded", "-o", In("songs/"), "--format", "raw", "--blocks", "20"});
  EXPECT_EQ(embedded.status, 0) << embedded.errors;
  EXPECT_EQ(ReadAll(In("songs/quandrel-song.raw")).size(), 20u * BlockBytes);
}

TEST_F(RenderTool, ProgressOnlyOnATerminalOrWhenAsked) {
  const auto bar = [](const std::string& errors) {
    return errors.find('\r') != std::string::npos && errors.find("x real time") != std::string::npos;
  };
  const Result plain = Run({module.string(), In("a.raw"), "--seconds", "60", "--loop"});
  EXPECT_FALSE(bar(plain.errors)) << plain.errors;
  const Result asked = Run({module.string(), In("b.raw"), "--seconds", "60", "--loop", "--progress"});
  EXPECT_TRUE(bar(asked.errors)) << asked.errors;

  // Standard error on a terminal of the test's own.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int side = open(ptsname(terminal), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(side, 0);
  const int out = open((directory / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = Start({module.string(), In("c.raw"), "--seconds", "60", "--loop"}, out, side);
  close(side);
  close(out);
  std::string shown;
  char chunk[4096];
  for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<size_t>(n));
  close(terminal);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_TRUE(bar(shown)) << shown;
  // The closing line is the last thing left: the bar is not drawn again below it.
  const size_t closing = shown.rfind("c.raw: ");
  ASSERT_NE(closing, std::string::npos) << shown;
  EXPECT_EQ(shown.find("real time", closing), std::string::npos) << shown.substr(closing);
}

}  // namespace
