/*
 * Gives tests a sound system they control: a private PulseAudio server, a setup in which ALSA has
 * no device, and a capture of what is written to stderr. The server runs as a child process with
 * its files in the test's directory, and counts as started once its socket accepts a connection.
 * Environment and stderr are shared by the whole process, so their changes are undone by a
 * destructor or by Take.
 */
#include "tests/support/sound_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace sound_faults {

namespace fs = std::filesystem;

namespace {

bool Connects(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies one byte less than fits into the zeroed array, so the path stays terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

bool PrivateSoundServer::Start() {
  // A second call while a server is held changes nothing.
  if (pid_ > 0) return true;
  const fs::path runtime = directory_ / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::string socketPath = (directory_ / "native").string();
  // A socket file left by an earlier server would stand in the way of the new one.
  fs::remove(socketPath);
  // Staying in the foreground keeps the server under the forked process id, which the wait and the
  // kill below rely on.
  std::vector<std::string> arguments = {"pulseaudio",
                                        "-n",
                                        "--daemonize=no",
                                        "--exit-idle-time=-1",
                                        "--disallow-exit",
                                        "--disable-shm=true",
                                        "--use-pid-file=no",
                                        "-L",
                                        "module-null-sink sink_name=null rate=48000 channels=2 format=s16le",
                                        "-L",
                                        "module-native-protocol-unix auth-anonymous=1 socket=" + socketPath,
                                        "-L",
                                        "module-always-sink"};
  // Its state and runtime files stay in the test's directory too.
  std::vector<std::string> environment = {"HOME=" + directory_.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                          "XDG_CONFIG_HOME=" + (directory_ / "config").string(),
                                          "PULSE_RUNTIME_PATH=" + (runtime / "pulse").string(),
                                          "PULSE_STATE_PATH=" + (directory_ / "state").string()};
  // Only PATH is carried over, so PulseAudio settings of the user's session do not reach the
  // server.
  for (char** variable = environ; *variable; ++variable) {
    if (std::strncmp(*variable, "PATH=", 5) == 0) environment.emplace_back(*variable);
  }
  std::vector<char*> argv, envp;
  // The pointers refer into the strings above, which must not change or go away before the exec.
  // Both lists have to end with a null pointer.
  for (std::string& a : arguments) argv.push_back(a.data());
  for (std::string& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const std::string log = (directory_ / "pulse.log").string();
  // Forked rather than spawned, so that the server ends with a test that dies without stopping it.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers a parent that dies after the prctl call. If it died between the fork
    // and that call, the parent id has already changed and the child leaves by itself.
    if (::getppid() != parent) ::_exit(127);
    // Appends, so a restart keeps the log of the run before.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    ::execvpe("pulseaudio", argv.data(), envp.data());
    ::_exit(127);
  }
  // Up to 400 tries with 25 ms between them, about ten seconds.
  for (int i = 0; i < 400; ++i) {
    if (Connects(socketPath)) return true;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up: its log says why
      // The child has been reaped, so its id may be reused and Stop must not signal it.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  Stop();
  return false;
}

// Waits for the process to exit, so no zombie stays behind and Start can be called again.
void PrivateSoundServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value)
    : name_(name), hadValue_(std::getenv(name) != nullptr) {
  // Copied before setenv replaces the value. The separate flag tells an empty variable from one
  // that was not set.
  if (hadValue_) previous_ = std::getenv(name);
  ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (hadValue_) {
    ::setenv(name_.c_str(), previous_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

namespace {

std::string EmptyAlsaConfiguration(const fs::path& directory) {
  const fs::path file = directory / "alsa-without-devices.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is handed out.
  std::ofstream(file) << "# no pcm.default: ALSA has no device to open\n";
  return file.string();
}

}  // namespace

NoSoundDevice::NoSoundDevice(const fs::path& directory)
    : driver_("SDL_AUDIODRIVER", "alsa"), alsaConfiguration_("ALSA_CONFIG_PATH", EmptyAlsaConfiguration(directory)) {}

CapturedStandardError::CapturedStandardError(const fs::path& directory) : file_(directory / "stderr") {
  // Text still buffered belongs to the old destination and has to leave before the switch.
  std::fflush(stderr);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Keeps the real stderr open under another descriptor for Take to restore.
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

std::string CapturedStandardError::Take() {
  if (saved_ < 0) return {};
  // Flushed while the descriptor still points at the file, or the last text would miss the
  // capture.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  // Marks the capture as finished, so another call returns an empty string.
  saved_ = -1;
  std::ifstream file(file_);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace sound_faults
