// Where the rendered stream goes: a WAV (or, on Linux, FLAC) file, headerless samples, or
// standard output. Nothing appears under the target's name until Commit: the stream is written
// to a temporary file first, so a failed render leaves no partial file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quandrel::tools {

enum class SoundFormat { Wav, Flac, Raw };

class SoundFile {
 public:
  ~SoundFile();

  // `target` "-" is standard output. Returns false (with a message in `error`) when the
  // temporary file cannot be made or the format is not available.
  bool Open(const std::string& target, SoundFormat format, std::string& error);

  // Interleaved little-endian signed 16-bit stereo frames at 48000 frames per second.
  bool Write(const uint8_t* frames, uint32_t byteCount);

  // Finishes the file and moves it to the target (or copies it to standard output).
  bool Commit(std::string& error);

 private:
  void Abandon();

  std::string target_;
  std::string temporaryPath_;
  SoundFormat format_ = SoundFormat::Raw;
  FILE* file_ = nullptr;       // raw and the hand-written WAV
  void* soundFile_ = nullptr;  // libsndfile's handle
  uint64_t dataBytes_ = 0;
};

// The format for a target: Raw when asked for, FLAC for a ".flac" name, else WAV.
SoundFormat FormatFor(const std::string& target, bool raw);

}  // namespace quandrel::tools
