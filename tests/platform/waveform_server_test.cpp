// The Linux device on a sound server of the test's own, heard through the null sink's monitor
// while another stream plays on the sink (as on a desktop, and as the null sink needs to run
// smoothly): the loop's first frame is the first one heard, and SDL's thread gets real-time
// scheduling where the process may ask for it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/waveform.h"
#include "tests/support/sound_faults.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t LoopLength = 65536;

// A program of the PulseAudio utilities, ended (SIGTERM) and waited for with the object.
class Client {
 public:
  Client(std::vector<std::string> arguments, const fs::path& output) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Client() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

const std::vector<std::string> Format = {"--raw", "--format=s16le", "--rate=48000", "--channels=2"};

std::vector<std::string> Command(std::vector<std::string> words) {
  words.insert(words.end(), Format.begin(), Format.end());
  return words;
}

std::vector<uint32_t> Frames(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<uint32_t> frames(bytes.size() / 4);
  if (!frames.empty()) std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
  return frames;
}

uintmax_t RecordedBytes(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

// The kernel's ids of this process's threads whose name starts with `prefix`.
std::vector<pid_t> ThreadsNamed(const std::string& prefix) {
  std::vector<pid_t> ids;
  if (DIR* directory = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(directory)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind(prefix, 0) == 0) ids.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    closedir(directory);
  }
  return ids;
}

// Whether this process may give a thread real-time scheduling by itself.
bool MayUseRealTime() {
  rlimit limit{};
  return geteuid() == 0 || (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0);
}

struct WaveformOnAServer : testing::Test {
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-waveform-server-test-" + std::to_string(getpid()));
  void SetUp() override {
    fs::remove_all(directory);
    fs::create_directories(directory);
    // What the other stream plays: silence, so the monitor hears this device's frames alone.
    std::ofstream(directory / "silence.raw", std::ios::binary) << std::string(48000 * 4 * 15, '\0');
  }
  void TearDown() override { fs::remove_all(directory); }
};

TEST_F(WaveformOnAServer, TheLoopsFirstFrameIsTheFirstHeardAndSdlsThreadIsRaised) {
  sound_faults::PrivateSoundServer server(directory);
  ASSERT_TRUE(server.Start()) << "see pulse.log in " << directory;
  const sound_faults::ScopedEnvironment driver("SDL_AUDIODRIVER", "pulseaudio");
  const sound_faults::ScopedEnvironment address("PULSE_SERVER", server.Address());
  const Client other(Command({"pacat", "--playback", "-d", "null", "--latency-msec=10", (directory / "silence.raw")}),
                     directory / "pacat.out");
  ASSERT_TRUE(other.started()) << "pacat (pulseaudio-utils) is needed";

  alignas(8) static std::array<uint8_t, LoopLength> loop;
  for (uint32_t frame = 0; frame < LoopLength / 4; ++frame) {
    const uint32_t value = (frame + 1) * 2654435761u;  // none is silent, every one distinct
    std::memcpy(&loop[frame * 4], &value, 4);
  }
  // A new stream joining the playing sink lost its first frames to the monitor in most tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const fs::path recording = directory / ("monitor" + std::to_string(attempt) + ".raw");
    {
      const Client recorder(Command({"parec", "-d", "null.monitor", "--latency-msec=20"}), recording);
      ASSERT_TRUE(recorder.started());
      // Recording before the device opens, however busy the machine is.
      for (int i = 0; i < 1000 && RecordedBytes(recording) == 0; ++i) platform::Sleep(5);
      ASSERT_GT(RecordedBytes(recording), 0u) << "the monitor records";
      platform::WaveformDevice device = platform::OpenWaveformDevice();
      ASSERT_NE(device, nullptr);
      platform::LoopingBufferHeader header{};
      platform::PrepareLoopingBuffer(device, header, loop.data(), LoopLength);
      ASSERT_EQ(platform::WriteLoopingBuffer(device, header), 0u);
      uint32_t played = 0;
      for (int i = 0; i < 400 && played < LoopLength / 2; ++i) {
        platform::Sleep(5);
        platform::GetPlayedBytes(device, played);
      }
      ASSERT_GE(played, LoopLength / 2);

      const std::vector<pid_t> sdlThreads = ThreadsNamed("SDLAudio");
      ASSERT_FALSE(sdlThreads.empty());
      for (const pid_t id : sdlThreads) {
        if (MayUseRealTime()) {
          EXPECT_EQ(sched_getscheduler(id), SCHED_FIFO);
        } else {
          EXPECT_EQ(sched_getscheduler(id), SCHED_OTHER) << "left as SDL made it";
        }
      }
      platform::Sleep(400);  // the server plays what SDL took
      platform::ResetWaveformDevice(device);
      platform::UnprepareLoopingBuffer(device, header);
      platform::CloseWaveformDevice(device);
    }
    const std::vector<uint32_t> heard = Frames(recording);
    size_t first = 0;
    while (first < heard.size() && heard[first] == 0) ++first;
    ASSERT_LT(first + 4096, heard.size()) << "the monitor heard the loop";
    std::vector<uint32_t> frames(LoopLength / 4);
    std::memcpy(frames.data(), loop.data(), LoopLength);
    const auto at = std::find(frames.begin(), frames.end(), heard[first]);
    ASSERT_NE(at, frames.end()) << "the first sound heard is the loop's";
    EXPECT_EQ(at - frames.begin(), 0) << "frames of the loop not heard before it";
    EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + 4096, heard.begin() + static_cast<std::ptrdiff_t>(first)))
        << "the loop's start as it was";
  }
}

}  // namespace
