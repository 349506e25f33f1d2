// The player's entry points through the real device and rendering thread. On Linux the device
// is SDL's disk driver, which records exactly what it played; under wine it is winmm on a
// PulseAudio null sink.
#include "player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/process.h"
#include "platform/raw_resources.h"
#include "platform/thread.h"
#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "player/player_state.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

using namespace quandrel;

// A module of `rows` rows per pattern at speed `speed`, one looped square wave from row 0, named
// `name`; with `jumpsBack` its last row jumps to order position 0 (B00).
std::vector<uint8_t> ToneModule(const std::string& name, uint16_t orders = 4, uint16_t rows = 64, uint16_t speed = 6,
                                bool jumpsBack = false) {
  xm::ModuleDescription description;
  description.name = name;
  description.channelWord = 2;
  description.tempo = speed;
  description.songLength = orders;
  description.orders.assign(orders, 0);
  description.patterns[0].rows = rows;
  description.patterns[0].cells.assign(rows * 2, {});
  description.patterns[0].cells[0] = {.note = 49, .instrument = 1};
  if (rows > 8) description.patterns[0].cells[8 * 2 + 1] = {.note = 56, .instrument = 1};
  if (jumpsBack) description.patterns[0].cells[(rows - 1) * 2 + 1].effect = 0xB;
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  std::vector<int8_t> square(32);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 16 ? 90 : -90;
  sample.data = xm::DeltaCode8(square);
  sample.type = 1;
  sample.loopLength = 32;
  instrument.samples = {sample};
  description.instruments = {instrument};
  return xm::BuildModule(description);
}

#ifndef _WIN32
std::string RecordingPath() { return testing::TempDir() + "quandrel-player-test.raw"; }
std::vector<uint8_t> Recording() {
  std::ifstream file(RecordingPath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
#endif

class Player : public testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", RecordingPath().c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");  // real time: one buffer's duration between writes
#endif
  }
  void TearDown() override { StopPlayback(); }

  int StartFromMemory(const std::vector<uint8_t>& module, uint32_t flags = 0) {
    return StartPlayback(module.data(), module.size(), FromMemory | flags);
  }
};

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  for (int waited = 0; waited < milliseconds; waited += 5) {
    if (condition()) return true;
    platform::Sleep(5);
  }
  return condition();
}

TEST_F(Player, StartsStopsAndClearsWhatTheQueriesReport) {
  const auto module = ToneModule("first song");
  ASSERT_NE(StartFromMemory(module), 0);
  EXPECT_STREQ(GetSongTitle(), "first song");
  EXPECT_TRUE(WaitFor([] { return GetElapsedMs() > 100 && GetPlayingLevels() != 0; }));
  EXPECT_EQ(GetPlayingTempo(), uint32_t{6 << 16 | 125});
  // The second channel's note comes at row 8, about a second in.
  EXPECT_EQ(GetSoundingChannels(), 1u);
  EXPECT_TRUE(WaitFor([] { return GetSoundingChannels() == 2; }));
  EXPECT_GE(GetPlayingTimeMs(), 8 * 120u) << "in row 8";
  EXPECT_LT(GetPlayingTimeMs(), GetElapsedMs() + 100) << "not ahead of what was mixed";
  EXPECT_EQ(StopPlayback(), 0);
  EXPECT_STREQ(GetSongTitle(), "");
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_EQ(GetPlayingLevels(), 0u);
  EXPECT_EQ(GetPlayingPosition(), 0u);
  EXPECT_EQ(GetPlayingTempo(), 0u);
  EXPECT_EQ(GetSoundingChannels(), 0u);
  EXPECT_EQ(GetPlayingTimeMs(), 0u);
  EXPECT_EQ(StopPlayback(), 0) << "a second stop is harmless";
}

TEST_F(Player, StartWhilePlayingReplacesTheSong) {
  const auto first = ToneModule("first"), second = ToneModule("second");
  ASSERT_NE(StartFromMemory(first), 0);
  ASSERT_NE(StartFromMemory(second), 0);
  EXPECT_STREQ(GetSongTitle(), "second");
  // The first song's heap is gone: the sanitizer build's leak check would report it otherwise.
}

TEST_F(Player, VolumeLevelsAndTheirPersistence) {
  const struct {
    uint32_t level, volume;
  } cases[] = {{0, 1}, {22, 16423}, {25, 32768}, {26, 32768}, {0xFFFFFFFF, 32768}};
  for (const auto& c : cases) {
    SetVolumeLevel(c.level);
    EXPECT_EQ(player.stream.control.outputVolume.load(), c.volume) << c.level;
  }
  SetVolumeLevel(0);
  const auto module = ToneModule("quiet");
  ASSERT_NE(StartFromMemory(module), 0);
  EXPECT_EQ(player.stream.control.outputVolume.load(), 1u) << "a level set while idle lasts into the next start";
  SetVolumeLevel(25);
}

// The request is one word: the order's low 16 bits and the flag; the sequencer clamps it to the
// song when it takes it (the sequencer's tests).
TEST_F(Player, JumpToOrderUsesSixteenBits) {
  const auto module = ToneModule("jumps", 5);
  ASSERT_NE(StartFromMemory(module, StartPaused), 0);
  for (const uint32_t argument : {3u, 0x10003u, 4u, 5u, 0xFFFFu}) {
    JumpToOrder(argument);
    EXPECT_EQ(player.stream.control.jumpRequest.load(), JumpRequested | (argument & 0xFFFF)) << argument;
  }
  StopPlayback();
  JumpToOrder(2);
  ASSERT_NE(StartFromMemory(module, StartPaused), 0);
  EXPECT_EQ(player.stream.control.jumpRequest.load(), 0u) << "a jump asked for while idle is not kept";
}

TEST_F(Player, PausedSongsRenderSilenceAndTheQueriesStandStill) {
  const auto module = ToneModule("paused");
  ASSERT_NE(StartFromMemory(module, StartPaused), 0);
  platform::Sleep(200);
  EXPECT_EQ(GetElapsedMs(), 0u);
  EXPECT_EQ(GetPlayingLevels(), 0u);
  ResumePlayback();
  EXPECT_TRUE(WaitFor([] { return GetElapsedMs() > 0; }));
  PausePlayback();
  // Once the paused blocks have replaced the buffer, the clock and the position stand still.
  platform::Sleep(500);
  const uint32_t elapsed = GetElapsedMs(), position = GetPlayingPosition();
  platform::Sleep(200);
  EXPECT_EQ(GetElapsedMs(), elapsed);
  EXPECT_EQ(GetPlayingPosition(), position);
  EXPECT_EQ(GetPlayingLevels(), 0u);
}

TEST_F(Player, TheEndRulesReleaseBySelfOnceTheDeviceHasPlayedTheSong) {
  // 20 ms, ending inside the start-up pre-render; about 0.8 s, ending on the rendering thread; and
  // a song whose last row jumps back to its first (B00), which never reaches its end and so
  // ends only after a pass.
  const struct {
    const char* name;
    uint16_t rows, speed;
    bool jumpsBack;
    uint32_t flags;
  } cases[] = {
      {"tiny", 2, 1, false, StopAtEnd},
      {"short", 8, 5, false, StopAtEnd},
      {"tiny pass", 2, 1, false, StopAfterPass},
      {"jumps back", 8, 5, true, StopAfterPass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto module = ToneModule(c.name, 1, c.rows, c.speed, c.jumpsBack);
    ASSERT_NE(StartFromMemory(module, c.flags), 0) << "a song shorter than the device's buffer plays too";
    EXPECT_STREQ(GetSongTitle(), c.name);
    ASSERT_TRUE(WaitFor([] { return GetSongTitle()[0] == '\0'; }));
    EXPECT_EQ(GetElapsedMs(), 0u);
  }
  EXPECT_EQ(StopPlayback(), 0);
}

TEST_F(Player, NothingStartsFromANullReferenceOrAMissingSong) {
  EXPECT_EQ(StartPlayback(nullptr, 0, FromMemory), 0);
  EXPECT_EQ(StartPlayback("no such file.xm", 0, FromFile), 0);
  EXPECT_EQ(StartPlayback(reinterpret_cast<const void*>(uintptr_t{777}), 0, 0), 0) << "no resource 777";
  EXPECT_STREQ(GetSongTitle(), "");
}

// Starts, stops, jumps, pauses and queries from several threads at once; the ThreadSanitizer
// build runs this.
TEST_F(Player, EntryPointsMayBeCalledFromAnyThread) {
  const auto module = ToneModule("busy", 4), other = ToneModule("other title", 4);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 8; ++i) {
      const auto& song = i % 2 ? other : module;
      StartPlayback(song.data(), song.size(), FromMemory | (i % 3 == 0 ? StopAtEnd : 0));
      platform::Sleep(40);
      if (i % 2) StopPlayback();
    }
    done = true;
  });
  threads.emplace_back([&] {
    while (!done) {
      JumpToOrder(2);
      PausePlayback();
      platform::Sleep(3);
      ResumePlayback();
      SetVolumeLevel(20);
    }
  });
  std::atomic<uint32_t> seen{0};  // keeps the queries from being optimised away
  threads.emplace_back([&] {
    while (!done) {
      seen += GetPlayingLevels() + GetPlayingPosition() + GetElapsedMs() + GetPlayingTempo() + GetSoundingChannels() +
              GetPlayingTimeMs();
      platform::Sleep(1);
    }
  });
  // A title handed out stays as it was while songs of other titles start.
  threads.emplace_back([&] {
    while (!done) {
      const char* title = GetSongTitle();
      const std::string first = title;
      platform::Sleep(2);
      EXPECT_EQ(first, title);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(StopPlayback(), 0);
  EXPECT_STREQ(GetSongTitle(), "");
}

#ifndef _WIN32
// The device played exactly the stream that RenderBlock gives for the song: no gap, no repeated
// or skipped block.
TEST_F(Player, TheDevicePlaysTheEmbeddedSongExactlyAsRendered) {
  SetVolumeLevel(25);
  const platform::RawResource resource = platform::FindRawResource(platform::GetOwnModule(), 501);
  ASSERT_NE(resource.data, nullptr);
  const std::vector<uint8_t> module(resource.data, resource.data + resource.size);
  std::vector<uint8_t> expected;
  {
    auto reference = xm::LoadFromMemory(module);
    ASSERT_TRUE(reference->loaded);
    auto stream = std::make_unique<OutputStream>();
    for (int block = 0; block < 300; ++block) {
      const uint32_t b = stream->nextBlock;
      RenderBlock(reference->model, reference->playback, *stream, mixBuffer);
      expected.insert(expected.end(), stream->outputBuffer + b * BlockBytes,
                      stream->outputBuffer + (b + 1) * BlockBytes);
    }
  }
  ASSERT_NE(StartPlayback(reinterpret_cast<const void*>(uintptr_t{501}),
                          reinterpret_cast<uintptr_t>(platform::GetOwnModule()), 0),
            0);
  EXPECT_STREQ(GetSongTitle(), "Quandrel");
  platform::Sleep(3000);
  // What the device had played by now; after the stop it plays silence until it is closed.
  uint32_t playedBytes = 0;
  platform::GetPlayedBytes(player.outputDevice, playedBytes);
  StopPlayback();
  std::vector<uint8_t> played = Recording();
  // SDL's device plays silence from its opening until the buffer is written: skip that part.
  ASSERT_NE(expected[4], 0) << "the song must start sounding at once";
  const auto start = std::find_if(played.begin(), played.end(), [](uint8_t b) { return b != 0; });
  const size_t silence = static_cast<size_t>(start - played.begin()) & ~size_t{4095};
  played.erase(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(silence));
  ASSERT_GE(played.size(), playedBytes);
  played.resize(playedBytes);
  ASSERT_GT(played.size(), 150000u);
  ASSERT_LE(played.size(), expected.size());
  const auto mismatch = std::mismatch(played.begin(), played.end(), expected.begin());
  EXPECT_EQ(mismatch.first, played.end())
      << "first difference at byte " << (mismatch.first - played.begin()) << " of " << played.size();
}

TEST_F(Player, WithoutADeviceTheStartFails) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const auto module = ToneModule("silent");
  EXPECT_EQ(StartFromMemory(module), 0);
  EXPECT_STREQ(GetSongTitle(), "") << "the song was freed again";
  setenv("SDL_AUDIODRIVER", "disk", 1);
}
#endif

}  // namespace
