// Jump requests from other threads against a song rendering on its own thread, every row of which
// carries its own Bxx or Dxx: each request lands on row 0 of its order at the first or second row
// start after it was made, never lost, split or overwritten. The ThreadSanitizer build runs this.
#include "player/replay/control_mailbox.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "player/output_stream.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

using namespace quandrel;

constexpr int Orders = 8;

// Speed 1 at one output frame per tick: every tick is a row start, a block holds 1024 of them.
// Each row jumps by itself, and never to a row 0: even rows Bxx to another order with a Dxx to
// row 1..8 of it, odd rows Dxx to row 1..8 of the next order. So a row 0 is only ever reached by a
// request.
xm::ModuleDescription JumpingModule() {
  xm::ModuleDescription description;
  description.channelWord = 2;
  description.tempo = 1;
  description.bpm = 65535;
  description.songLength = Orders;
  description.orders.assign(Orders, 0);
  xm::PatternDescription pattern;
  pattern.rows = 16;
  pattern.cells.assign(16 * 2, {});
  for (int row = 0; row < 16; ++row) {
    if (row % 2 == 0) {
      pattern.cells[static_cast<size_t>(row * 2)] = {.effect = 11,
                                                     .parameter = static_cast<uint8_t>((row / 2 + 3) % Orders)};
    }
    pattern.cells[static_cast<size_t>(row * 2 + 1)] = {.effect = 13, .parameter = static_cast<uint8_t>(row / 2 + 1)};
  }
  description.patterns = {pattern};
  return description;
}

// Where every row start played, as order << 16 | row, in a ring the jumping threads read. The
// renderer holds back while a block more would overwrite entries a jumping thread may still read.
struct RowLog {
  static constexpr uint32_t Size = 4096;
  std::array<std::atomic<uint32_t>, Size> rows{};
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> allowed{Size / 2};  // the renderer logs no further
};

void LogRowStart(const SongModel&, const PlaybackState& playback, uint32_t, int32_t tick, void* context) {
  if (tick != 0) return;
  auto& log = *static_cast<RowLog*>(context);
  const uint64_t n = log.count.load(std::memory_order_relaxed);
  log.rows[n % RowLog::Size].store(static_cast<uint32_t>(playback.orderPos) << 16 | static_cast<uint32_t>(playback.row),
                                   std::memory_order_relaxed);
  log.count.store(n + 1);
}

TEST(ControlMailbox, EveryJumpLandsOnRowZeroOfItsOrderAtTheNextRowStartOrTheOneAfter) {
  auto song = xm::LoadFromMemory(xm::BuildModule(JumpingModule()));
  ASSERT_TRUE(song->loaded);
  auto stream = std::make_unique<OutputStream>();
  RowLog log;
  std::atomic<bool> done{false};
  std::thread renderer([&] {
    static int32_t mix[2 * BlockFrames];
    const TickObserver observer{LogRowStart, &log};
    while (!done.load(std::memory_order_relaxed)) {
      if (log.count.load() + BlockFrames > log.allowed.load()) {
        std::this_thread::yield();
        continue;
      }
      RenderBlock(song->model, song->playback, *stream, mix, &observer);
    }
  });

  constexpr int JumpsPerThread = 1500;
  std::mutex oneAtATime;  // a newer request replaces one not yet taken: the threads take turns
  std::atomic<int> misses{0}, landed{0};
  std::vector<std::thread> jumpers;
  for (int t = 0; t < 3; ++t) {
    jumpers.emplace_back([&, t] {
      std::mt19937 random(static_cast<uint32_t>(t + 1));
      for (int i = 0; i < JumpsPerThread; ++i) {
        const std::lock_guard<std::mutex> lock(oneAtATime);
        const uint32_t order = random() % Orders;
        // The row starts logged from the request on: the first that began after it, or the one
        // under way while it was made, then the next.
        const uint64_t before = log.count.load();
        RequestJump(stream->control, order);
        const uint64_t after = log.count.load();
        log.allowed.store(after + RowLog::Size / 2);
        while (log.count.load(std::memory_order_acquire) < after + 2) std::this_thread::yield();
        int found = 0;
        for (uint64_t k = before; k < after + 2; ++k) {
          found += log.rows[k % RowLog::Size].load(std::memory_order_relaxed) == order << 16;
        }
        (found == 1 ? landed : misses).fetch_add(1);
      }
    });
  }
  for (std::thread& jumper : jumpers) jumper.join();
  done = true;
  renderer.join();
  EXPECT_EQ(misses.load(), 0) << "of " << landed.load() + misses.load() << " jumps";
  EXPECT_EQ(landed.load(), 3 * JumpsPerThread);
}

}  // namespace
