// Block rendering: runs that follow tick boundaries, the clock, the status ring, pausing, the
// song-end stop, and no allocation while a song plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the test program, to show that rendering makes none. (The song's
// heap is not even within reach of RenderBlock.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // new over malloc, delete over free: a matched pair
void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using quandrel::BlockFrames;
using quandrel::BlockResult;
using quandrel::OutputStream;
using quandrel::RenderBlock;

// A module with one channel playing a looped square wave from row 0 on, at `bpm`.
xm::ModuleDescription ToneModule(uint16_t bpm, uint16_t orders = 1) {
  xm::ModuleDescription description;
  description.channelWord = 1;
  description.bpm = bpm;
  description.songLength = orders;
  description.orders.assign(orders, 0);
  description.patterns[0].cells.assign(64, {});
  description.patterns[0].cells[0] = {.note = 49, .instrument = 1};
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  std::vector<int8_t> square(32);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 16 ? 100 : -100;
  sample.data = xm::DeltaCode8(square);
  sample.type = 1;  // forward loop
  sample.loopLength = 32;
  instrument.samples = {sample};
  description.instruments = {instrument};
  return description;
}

struct Rendering {
  std::unique_ptr<xm::TestSong> loaded;
  std::unique_ptr<OutputStream> stream = std::make_unique<OutputStream>();
};

Rendering Start(const xm::ModuleDescription& description) {
  Rendering r{xm::LoadFromMemory(xm::BuildModule(description))};
  EXPECT_TRUE(r.loaded->loaded);
  return r;
}

struct TickLog {
  std::vector<uint32_t> frames;  // frame in block at which each tick started
};

void LogTick(const quandrel::SongModel&, const quandrel::PlaybackState&, uint32_t frameInBlock, int32_t,
             void* context) {
  static_cast<TickLog*>(context)->frames.push_back(frameInBlock);
}

TEST(RenderBlock, RunsFollowTickBoundaries) {
  const struct {
    uint16_t bpm;
    std::vector<std::vector<uint32_t>> ticksPerBlock;  // tick starts within each of the first blocks
    std::vector<uint32_t> elapsedAfter;                // elapsedMs after each block
    std::vector<uint32_t> timeAfter;                   // the block's exact play time
  } cases[] = {
      // 960 frames a tick: runs of 960 + 64, 896 + 128 ...
      {125, {{0, 960}, {896}, {832}}, {21, 41, 62}, {21, 42, 64}},
      {255, {{0, 470, 940}, {386, 856}, {302, 772}}, {19, 39, 59}, {21, 42, 64}},
      {32, {{0}, {}, {}, {3750 - 3072}}, {21, 42, 63, 84}, {21, 42, 64, 85}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpm);
    Rendering r = Start(ToneModule(c.bpm));
    for (size_t block = 0; block < c.ticksPerBlock.size(); ++block) {
      TickLog log;
      const quandrel::TickObserver observer{LogTick, &log};
      ASSERT_EQ(RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer, &observer),
                BlockResult::Rendered);
      EXPECT_EQ(log.frames, c.ticksPerBlock[block]) << "block " << block;
      EXPECT_EQ(r.stream->elapsedMs.load(), c.elapsedAfter[block]) << "block " << block;
      EXPECT_EQ(r.stream->blockStatus[block].timeMs.load(), c.timeAfter[block]) << "block " << block;
    }
  }
}

TEST(RenderBlock, StatusRingTakesPositionsAndLevelsOneApart) {
  Rendering r = Start(ToneModule(125));
  for (int block = 0; block < 6; ++block)
    RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
  const auto& status = r.stream->blockStatus;
  // 6 blocks of 1024 frames at 5760 frames a row: block 5 ends in row 1.
  EXPECT_EQ(status[5].position.load(), 1u);
  EXPECT_EQ(status[7].levels.load(), 0u);
  const uint32_t levels = status[6].levels.load();
  EXPECT_GT(levels >> 16, 0u) << "block 5's levels are in entry 6";
  EXPECT_EQ(levels >> 16, levels & 0xFFFF) << "a centred voice";
  EXPECT_EQ(r.stream->nextBlock, 6u);
}

// Four channels: a looped tone; a one-shot sample of 1024 frames, which ends in block 5 (at about
// 5880 output frames); a note at volume 0; and speed 3 from row 1, BPM 150 from row 2. Rows of
// 6 x 960 frames, then of 3 x 960, then of 3 x 800.
xm::ModuleDescription TempoAndChannelsModule() {
  xm::ModuleDescription description;
  description.channelWord = 4;
  description.patterns[0].cells.assign(64 * 4, {});
  auto& cells = description.patterns[0].cells;
  cells[0] = {.note = 49, .instrument = 1};
  cells[1] = {.note = 49, .instrument = 2};
  cells[2] = {.note = 49, .instrument = 1, .volume = 0x10};
  cells[1 * 4 + 3] = {.effect = 0xF, .parameter = 3};
  cells[2 * 4 + 3] = {.effect = 0xF, .parameter = 150};
  std::vector<int8_t> square(32);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 16 ? 100 : -100;
  xm::SampleDescription looped{.data = xm::DeltaCode8(square), .loopLength = 32, .type = 1};
  xm::SampleDescription oneShot{.data = xm::DeltaCode8(std::vector<int8_t>(1024, 50))};
  description.instruments = {xm::InstrumentDescription{.samples = {looped}},
                             xm::InstrumentDescription{.samples = {oneShot}}};
  return description;
}

TEST(RenderBlock, StatusRingTellsTheTempoAndTheChannelsSounding) {
  Rendering r = Start(TempoAndChannelsModule());
  constexpr uint32_t Speed6Bpm125 = 6 << 16 | 125, Speed3Bpm125 = 3 << 16 | 125, Speed3Bpm150 = 3 << 16 | 150;
  const struct {
    uint32_t tempo, sounding;
  } expected[] = {
      {Speed6Bpm125, 2}, {Speed6Bpm125, 2}, {Speed6Bpm125, 2},
      {Speed6Bpm125, 2}, {Speed6Bpm125, 2}, {Speed3Bpm125, 1},  // row 1 from frame 5760; the one-shot sample is over
      {Speed3Bpm125, 1}, {Speed3Bpm125, 1}, {Speed3Bpm150, 1},  // row 2 from frame 8640
  };
  for (uint32_t block = 0; block < std::size(expected); ++block) {
    SCOPED_TRACE(block);
    RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
    EXPECT_EQ(r.stream->blockStatus[block].tempo.load(), expected[block].tempo);
    EXPECT_EQ(r.stream->blockStatus[block].sounding.load(), expected[block].sounding);
  }
  // A paused block sounds nothing, the tempo holds and the clock stands.
  r.stream->control.paused = 1;
  const uint32_t paused = r.stream->nextBlock;
  RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
  EXPECT_EQ(r.stream->blockStatus[paused].tempo.load(), Speed3Bpm150);
  EXPECT_EQ(r.stream->blockStatus[paused].sounding.load(), 0u);
  r.stream->control.paused = 0;
  RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
  EXPECT_EQ(r.stream->blockStatus[paused + 1].timeMs.load(), (std::size(expected) + 1) * BlockFrames / 48)
      << "the paused block added no time";
  quandrel::ClearStatus(*r.stream);
  for (const auto& status : r.stream->blockStatus) {
    EXPECT_EQ(status.tempo.load(), 0u);
    EXPECT_EQ(status.sounding.load(), 0u);
    EXPECT_EQ(status.timeMs.load(), 0u);
  }
}

TEST(RenderBlock, PausedBlocksAreSilentAndNothingAdvances) {
  Rendering r = Start(ToneModule(125));
  RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
  const int32_t tickSamplesLeft = r.loaded->playback.tickSamplesLeft;
  const uint32_t elapsed = r.stream->elapsedMs.load();
  r.stream->control.paused = 1;
  RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
  EXPECT_EQ(r.loaded->playback.tickSamplesLeft, tickSamplesLeft);
  EXPECT_EQ(r.stream->elapsedMs.load(), elapsed);
  const uint8_t* block = r.stream->outputBuffer + quandrel::BlockBytes;
  EXPECT_EQ(std::vector<uint8_t>(block, block + quandrel::BlockBytes), std::vector<uint8_t>(quandrel::BlockBytes, 0));
  EXPECT_EQ(r.stream->blockStatus[2].levels.load(), 0u);
  EXPECT_EQ(r.stream->blockStatus[1].position.load(), 0u);
}

TEST(RenderBlock, TheSongEndStopsWithStopAtEnd) {
  Rendering r = Start(ToneModule(255));
  r.loaded->playback.end.atOrderListEnd = true;
  // One pattern of 64 rows at 6 x 470 frames: the last row starts at frame 63 * 2820.
  int blocks = 0;
  while (RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer) == BlockResult::Rendered &&
         blocks < 1000)
    ++blocks;
  EXPECT_EQ(blocks, 63 * 2820 / 1024);
  EXPECT_EQ(r.stream->framesBeforeEnd, 63 * 2820 % 1024) << "the frames of the last block before the end";
  EXPECT_EQ(r.stream->nextBlock, static_cast<uint32_t>(blocks % 16)) << "the last block is not counted";
}

TEST(RenderBlock, AllocatesNothingWhileASongPlays) {
  auto description = ToneModule(255, 4);
  Rendering r = Start(description);
  const uint64_t before = allocations.load();
  for (int block = 0; block < 2000; ++block)
    RenderBlock(r.loaded->model, r.loaded->playback, *r.stream, quandrel::mixBuffer);
  EXPECT_EQ(allocations.load(), before);
}

}  // namespace
