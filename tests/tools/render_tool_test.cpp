// quandrel-render writes exactly what RenderBlock gives, block by block, and fails cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

// A two-channel module of two orders with a melody, a loop and a jump back, about 8 seconds.
xm::ModuleDescription FixtureModule() {
  xm::ModuleDescription description;
  description.name = "render fixture";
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

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct RenderTool : testing::Test {
  // Of this process, so that several builds may run their tests at once.
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-render-tool-test-" + std::to_string(getpid()));
  fs::path module = directory / "fixture.xm";
  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
    const auto bytes = xm::BuildModule(FixtureModule());
    std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void TearDown() override { fs::remove_all(directory); }
  int Run(const std::string& arguments) {
    const std::string command =
        std::string(QUANDREL_RENDER_TOOL) + " " + arguments + " 2>" + (directory / "stderr").string();
    return std::system(command.c_str());
  }
};

TEST_F(RenderTool, WritesWhatRenderBlockGivesUpToTheSongsEnd) {
  ASSERT_EQ(Run(module.string() + " " + (directory / "out.raw").string() + " --raw"), 0);
  const std::vector<uint8_t> written = ReadFile(directory / "out.raw");

  auto loaded = xm::LoadFromMemory(xm::BuildModule(FixtureModule()));
  ASSERT_TRUE(loaded->loaded);
  auto stream = std::make_unique<quandrel::OutputStream>();
  loaded->playback.end.atOrderListEnd = true;
  std::vector<uint8_t> expected;
  for (;;) {
    const uint32_t block = stream->nextBlock;
    if (RenderBlock(loaded->model, loaded->playback, *stream, quandrel::mixBuffer) == quandrel::BlockResult::SongEnded)
      break;
    expected.insert(expected.end(), stream->outputBuffer + block * quandrel::BlockBytes,
                    stream->outputBuffer + (block + 1) * quandrel::BlockBytes);
  }
  ASSERT_GT(expected.size(), 100u * quandrel::BlockBytes);
  EXPECT_EQ(written, expected);

  // The same frames in a WAV file, behind its header.
  ASSERT_EQ(Run(module.string() + " " + (directory / "out.wav").string()), 0);
  const std::vector<uint8_t> wav = ReadFile(directory / "out.wav");
  ASSERT_GT(wav.size(), expected.size());
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.end() - static_cast<std::ptrdiff_t>(expected.size())));
}

TEST_F(RenderTool, LimitsAndVolume) {
  ASSERT_EQ(Run(module.string() + " " + (directory / "a.raw").string() + " --raw --blocks 7"), 0);
  EXPECT_EQ(ReadFile(directory / "a.raw").size(), 7u * quandrel::BlockBytes);
  ASSERT_EQ(Run(module.string() + " " + (directory / "b.raw").string() + " --raw --seconds 30 --loop"), 0);
  EXPECT_EQ(ReadFile(directory / "b.raw").size(), 1407u * quandrel::BlockBytes) << "30 s, rounded up to whole blocks";
  ASSERT_EQ(Run(module.string() + " " + (directory / "c.raw").string() + " --raw --blocks 7 --volume 0"), 0);
  const auto quiet = ReadFile(directory / "c.raw");
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](uint8_t b) { return b == 0 || b == 0xFF; }))
      << "level 0 is a factor of 1/32768";
}

TEST_F(RenderTool, AModuleItCannotLoadLeavesNoFile) {
  std::ofstream(directory / "text.xm") << "not a module at all";
  EXPECT_NE(Run((directory / "text.xm").string() + " " + (directory / "out.wav").string()), 0);
  EXPECT_FALSE(fs::exists(directory / "out.wav"));
  std::ifstream errors(directory / "stderr");
  std::string line, extra;
  std::getline(errors, line);
  EXPECT_NE(line.find("text.xm: not a playable XM module"), std::string::npos) << line;
  EXPECT_FALSE(std::getline(errors, extra)) << "one line";
  for (const auto& entry : fs::directory_iterator(directory)) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}

}  // namespace
