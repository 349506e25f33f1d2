// Making the sound go away in a test: a sound server of the test's own that it starts and stops,
// an ALSA that knows no device, and standard error caught in a file of the test's own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace sound_faults {

// A PulseAudio server with a null sink, listening on a socket in `directory`.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(std::filesystem::path directory) : directory_(std::move(directory)) {}
  ~PrivateSoundServer() { Stop(); }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // True once the server takes connections.
  bool Start();
  // Ends the server (SIGTERM, as a desktop session does) and waits for it; nothing when none runs.
  void Stop();
  // The server's address, for PULSE_SERVER.
  std::string Address() const { return "unix:" + (directory_ / "native").string(); }

 private:
  std::filesystem::path directory_;
  pid_t pid_ = -1;
};

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_, previous_;
  bool hadValue_;
};

// SDL on ALSA, and an ALSA configuration (written into `directory`) that defines no device: the
// open fails as on a machine without sound card or server, whatever this machine has.
class NoSoundDevice {
 public:
  explicit NoSoundDevice(const std::filesystem::path& directory);

 private:
  ScopedEnvironment driver_, alsaConfiguration_;
};

// What this process writes to standard error, into a file in `directory`, until Take().
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const std::filesystem::path& directory);
  ~CapturedStandardError() { Take(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  // Gives standard error back and returns what was written meanwhile.
  std::string Take();

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace sound_faults
