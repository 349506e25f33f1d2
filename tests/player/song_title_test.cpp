// The promise GetSongTitle makes: the text it returns stays as it was while fewer than 256 songs
// of other titles have been started since the title was last handed out, and a caller may read
// it from any thread meanwhile (the ThreadSanitizer build runs this). Most of the songs here are
// started without a device, which loads them and fails fast; a title still counts for them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/waveform.h"
#include "player/player.h"
#include "tests/support/xm_builder.h"

namespace {

using namespace quandrel;

std::vector<uint8_t> SongNamed(const std::string& name) {
  xm::ModuleDescription description;
  description.name = name;
  return xm::BuildModule(description);
}

int Start(const std::string& title) {
  const std::vector<uint8_t> module = SongNamed(title);
  return StartPlayback(module.data(), module.size(), FromMemory);
}

std::string RecordingPath() { return testing::TempDir() + "quandrel-song-title-test.raw"; }

void UseDisk() {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", RecordingPath().c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
}
void UseNoDevice() { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); }

// Starts `count` songs of new titles, each without a device (so nothing plays); false if one
// played after all.
bool StartOthers(int first, int count) {
  bool none = true;
  for (int i = first; i < first + count; ++i) none = Start("other " + std::to_string(i)) == 0 && none;
  return none;
}

TEST(SongTitle, StaysWhile255SongsOfOtherTitlesStartAfterItWasLastHandedOut) {
  platform::ReportWaveformFaults(false);  // 500 starts without a device, silently
  UseDisk();
  ASSERT_NE(Start("A"), 0);
  const char* const a = GetSongTitle();
  EXPECT_STREQ(a, "A");
  ASSERT_EQ(StopPlayback(), 0);

  UseNoDevice();
  ASSERT_TRUE(StartOthers(1, 255));
  EXPECT_STREQ(a, "A") << "255 songs of other titles since A";

  // A again finds its slot and renews it, although its slot was written first of all.
  UseDisk();
  ASSERT_NE(Start("A"), 0);
  EXPECT_EQ(GetSongTitle(), a) << "found again";
  ASSERT_EQ(StopPlayback(), 0);

  // Another thread reads A's text meanwhile; only after it is done does the promise run out.
  UseNoDevice();
  std::atomic<bool> done{false};
  std::atomic<int> changed{0};
  std::thread reader([&] {
    while (!done.load(std::memory_order_acquire)) {
      if (std::string(a) != "A") changed.fetch_add(1);
    }
  });
  const bool started = StartOthers(256, 255);
  done.store(true, std::memory_order_release);
  reader.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(changed.load(), 0) << "the text changed while the reader held it";
  EXPECT_STREQ(a, "A") << "255 songs of other titles since A was found again";

  // The 256th song of another title takes the slot handed out longest ago: A's.
  ASSERT_EQ(Start("one too many"), 0);
  EXPECT_STREQ(a, "one too many");
  platform::ReportWaveformFaults(true);
}

}  // namespace
