// Every input that ever crashed, hung or swallowed memory, in one table: each is loaded, checked,
// rendered for a while and measured, so the sanitizer builds see any undefined behaviour again.
// Crafted cases are built here; files the fuzzers found are in tests/fixtures/fuzz.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "tests/support/model_invariants.h"
#include "tests/support/open_corpus.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

using namespace quandrel;

xm::InstrumentDescription LoopedInstrument() {
  xm::InstrumentDescription instrument;
  instrument.samples = {
      xm::SampleDescription{.data = xm::DeltaCode8(std::vector<int8_t>(32, 40)), .loopLength = 32, .type = 1}};
  return instrument;
}

// One channel: cells by row, speed 6, the rest of the pattern empty.
xm::ModuleDescription OneChannel(const std::vector<std::pair<int, xm::CellDescription>>& cells) {
  xm::ModuleDescription m;
  m.channelWord = 1;
  m.patterns[0].cells.assign(64, {});
  for (const auto& [row, cell] : cells) m.patterns[0].cells[static_cast<size_t>(row)] = cell;
  m.instruments = {LoopedInstrument()};
  return m;
}

struct HostileInput {
  std::string name;
  std::vector<uint8_t> bytes;
  bool loads;
};

std::vector<HostileInput> Crafted() {
  std::vector<HostileInput> inputs;
  {
    // 32 GiB of frames declared in a few kilobytes: loads, cut to what the file holds.
    xm::ModuleDescription m;
    xm::InstrumentDescription ins;
    ins.samples.assign(16, xm::SampleDescription{.length = 4194303});
    m.instruments.assign(255, ins);
    inputs.push_back({"255 instruments of 16 samples of 4 M frames, no data", xm::BuildModule(m), true});
  }
  {
    // The volume doubled by multi-retrig past 2^31, then slid on by the volume column.
    std::vector<std::pair<int, xm::CellDescription>> cells = {
        {0, {.note = 49, .instrument = 1, .effect = 0x0C, .parameter = 64}}};
    for (int row = 1; row < 8; ++row) cells.push_back({row, {.effect = 27, .parameter = 0xF1}});
    for (int row = 8; row < 16; ++row) cells.push_back({row, {.volume = 0x7F, .effect = 27, .parameter = 0xF1}});
    inputs.push_back({"volume doubled past 32 bits, then slid up", xm::BuildModule(OneChannel(cells)), true});
  }
  {
    // The volume driven to the negative limit, slid further down, then cut by a tremor.
    std::vector<std::pair<int, xm::CellDescription>> cells = {{0, {.note = 49, .instrument = 1, .effect = 0x0C}}};
    for (int row = 1; row < 8; ++row) cells.push_back({row, {.volume = 0x8F, .effect = 27, .parameter = 0xF1}});
    for (int row = 8; row < 12; ++row) cells.push_back({row, {.volume = 0x6F, .effect = 29, .parameter = 0x11}});
    inputs.push_back({"volume at the negative limit under a tremor", xm::BuildModule(OneChannel(cells)), true});
  }
  {
    // One output frame a tick on 64 channels: an hour of it is 172.8 million ticks to measure.
    xm::ModuleDescription m;
    m.channelWord = 64;
    m.bpm = 65535;
    m.tempo = 1;
    m.songLength = 256;
    m.orders.assign(256, 0);
    m.patterns[0].cells.assign(64 * 64, {.note = 49, .instrument = 1, .effect = 0x0B, .parameter = 0});
    m.instruments = {LoopedInstrument()};
    inputs.push_back({"extreme tempo on 64 channels", xm::BuildModule(m), true});
  }
  return inputs;
}

// Files the fuzzers found, replayed as they are.
std::vector<HostileInput> Found() {
  std::vector<HostileInput> inputs;
  const std::filesystem::path directory = std::filesystem::path(QUANDREL_SOURCE_DIR) / "tests/fixtures/fuzz";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    inputs.push_back({entry.path().filename().string(), xm::ReadFileBytes(entry.path().string()),
                      entry.path().filename().string().rfind("loads-", 0) == 0});
  }
  return inputs;
}

TEST(HostileModules, LoadRenderAndMeasureWithoutFault) {
  std::vector<HostileInput> inputs = Crafted();
  for (HostileInput& found : Found()) inputs.push_back(std::move(found));
  static int32_t mix[2 * BlockFrames];
  for (const HostileInput& input : inputs) {
    SCOPED_TRACE(input.name);
    auto song = xm::LoadFromMemory(input.bytes);
    ASSERT_EQ(song->loaded, input.loads);
    if (!song->loaded) continue;
    xm::ExpectSongInvariants(song->model);
    auto stream = std::make_unique<OutputStream>();
    for (int block = 0; block < 64; ++block) {
      if (RenderBlock(song->model, song->playback, *stream, mix) != BlockResult::Rendered) break;
    }
    // Within its tick budget the length probe gives up instead of running for a minute.
    auto scratch = std::make_unique<PlaybackState>();
    const SongLength length =
        MeasureSongLength(song->model, *scratch, SongEnd{.passes = 1}, int64_t{3600} * 48000, uint64_t{1} << 16);
    EXPECT_LE(length.ticks, uint64_t{1} << 16);
  }
#ifndef _WIN32
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  // The test program and a sanitizer's shadow, nothing near the 32 GiB one file declares.
  EXPECT_LT(static_cast<size_t>(usage.ru_maxrss) * 1024, size_t{300} << 20);
#endif
}

}  // namespace
