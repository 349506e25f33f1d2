// Sound faults on the Linux device: one line in words on standard error for each (and none of
// the audio libraries' own), and a device that goes away while playing and comes back.
#include <errno.h>  // program_invocation_short_name
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/linux/audio_fault.h"
#include "platform/thread.h"
#include "platform/waveform.h"
#include "tests/support/sound_faults.h"

namespace {

namespace fs = std::filesystem;
using sound_faults::CapturedStandardError;

// The result is a copy and stays valid after the next fault. An empty string means that no fault
// is standing, which the lost-device test uses both ways.
std::string Fault() {
  char text[256];
  platform::GetWaveformFault(text, sizeof text);
  return text;
}

// Builds the whole expected line, program name and newline included, so a comparison with the
// captured text also catches any extra output.
std::string Line(const std::string& text) { return std::string(program_invocation_short_name) + ": " + text + "\n"; }

struct WaveformFaults : testing::Test {
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-waveform-fault-test-" + std::to_string(getpid()));
  void SetUp() override {
    // Process ids are reused, so a directory of the same name may be left from a run that never
    // reached TearDown.
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }
};

TEST(WaveformFaultWords, SdlsReasonsInWords) {
  // The flag matters as much as the text: the same "No such file or directory" names the missing
  // server as well when serverSkipped is true, and only the card when it is false. The last row
  // has a text without wording of its own, which is passed on in brackets.
  const struct {
    const char* sdlError;
    bool serverSkipped;
    const char* words;
  } cases[] = {
      {"ALSA: Couldn't open audio device: No such file or directory", true,
       "no sound server is running and no sound card was found"},
      {"ALSA: Couldn't open audio device: No such file or directory", false, "no sound card was found"},
      {"ALSA: Couldn't open audio device: Device or resource busy", true,
       "no sound server is running and the sound card is in use by another program"},
      {"ALSA: Couldn't open audio device: Permission denied", false, "this user may not use the sound card"},
      {"Could not setup connection to PulseAudio", false, "no sound server is running"},
      {"Audio target 'nosuch' not available", false, "the sound output that SDL_AUDIODRIVER names is not available"},
      {"Something SDL says one day", false, "the sound output cannot be opened (Something SDL says one day)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdlError);
    EXPECT_EQ(platform::linux_impl::DescribeOpenFailure(c.sdlError, c.serverSkipped), c.words);
  }
  EXPECT_EQ(platform::linux_impl::DescribeLostOutput("pulseaudio"), "the sound server went away");
  EXPECT_EQ(platform::linux_impl::DescribeLostOutput("alsa"), "the sound device went away");
}

TEST_F(WaveformFaults, NoDeviceIsOneLineInWordsAndNothingFromTheLibraries) {
  // Must stand before the first open and last through the second one, as both are expected to fail
  // for want of a card.
  const sound_faults::NoSoundDevice noDevice(directory);
  CapturedStandardError errors(directory);
  EXPECT_EQ(platform::OpenWaveformDevice(), nullptr);
  EXPECT_EQ(errors.Take(), Line("music is off: no sound card was found")) << "and no ALSA lib lines";
  EXPECT_EQ(Fault(), "no sound card was found");

  // A program that tells its user itself gets the words, and the terminal stays quiet.
  platform::ReportWaveformFaults(false);
  CapturedStandardError quiet(directory);
  EXPECT_EQ(platform::OpenWaveformDevice(), nullptr);
  EXPECT_EQ(quiet.Take(), "");
  // Switching the reports off silences only standard error; the words can still be fetched.
  EXPECT_EQ(Fault(), "no sound card was found");
  // The switch is not tied to a device, so it is put back for the tests that expect lines. The
  // checks above are EXPECTs, so a failed one still gets here.
  platform::ReportWaveformFaults(true);
}

// Polls as the rendering thread does, every 5 ms, until `done` or about `seconds`.
template <typename Done>
bool PollUntil(platform::WaveformDevice device, uint32_t& played, double seconds, Done done) {
  // At 200 polls a second, 0.5 seconds gives 100 polls. The count is fetched before the condition
  // is asked, so a condition on `played` sees the fresh value.
  for (int i = 0; i < seconds * 200; ++i) {
    platform::GetPlayedBytes(device, played);
    if (done()) return true;
    platform::Sleep(5);
  }
  return false;
}

// The count stops while the server is gone and goes on from there once it is back.
TEST_F(WaveformFaults, ALostDeviceHoldsTheCountUntilTheServerReturns) {
  sound_faults::PrivateSoundServer server(directory);
  ASSERT_TRUE(server.Start()) << "see pulse.log in " << directory;
  // Both variables must be set before the device opens, so that it connects to the private server
  // and not to the user's own.
  const sound_faults::ScopedEnvironment driver("SDL_AUDIODRIVER", "pulseaudio");
  const sound_faults::ScopedEnvironment address("PULSE_SERVER", server.Address());

  // Silence is enough here, since the test looks at the count and the messages and not at the
  // sound.
  alignas(8) static std::array<uint8_t, 65536> loop{};
  platform::WaveformDevice device = platform::OpenWaveformDevice();
  ASSERT_NE(device, nullptr) << Fault();
  platform::LoopingBufferHeader header{};
  platform::PrepareLoopingBuffer(device, header, loop.data(), loop.size());
  ASSERT_EQ(platform::WriteLoopingBuffer(device, header), 0u);
  uint32_t played = 0;
  // Playback must be under way before the server stops, or there would be no running count to
  // hold.
  ASSERT_TRUE(PollUntil(device, played, 10, [&] { return played > 0; })) << "the null sink plays";

  // Capturing starts after the device has opened and plays, so the text taken at the end covers
  // just the loss and the return.
  CapturedStandardError errors(directory);
  server.Stop();
  EXPECT_TRUE(PollUntil(device, played, 5, [] { return !Fault().empty(); }));
  EXPECT_EQ(Fault(), "the sound server went away");
  const uint32_t held = played;
  // The condition is never true, so this polls for the full half second and the result is of no
  // interest. A count that still crept on would show in the next check.
  PollUntil(device, played, 0.5, [] { return false; });
  EXPECT_EQ(played, held) << "nothing plays while the server is gone";

  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(PollUntil(device, played, 15, [&] { return played != held; })) << "a device opened again";
  EXPECT_EQ(Fault(), "");
  // Exact equality asks for one line per event in this order, however many polls passed while the
  // server was away.
  EXPECT_EQ(errors.Take(), Line("music stopped: the sound server went away; it goes on when sound is back") +
                               Line("music goes on: the sound is back"));

  // The reset comes first so that the device is done with the buffer before its header is
  // unprepared; closing comes last.
  platform::ResetWaveformDevice(device);
  platform::UnprepareLoopingBuffer(device, header);
  platform::CloseWaveformDevice(device);
}

}  // namespace
