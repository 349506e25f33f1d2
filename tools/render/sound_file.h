// Encodes the rendered frames in a sound format and hands the bytes to an OutputFile: through
// libsndfile's virtual I/O for its formats (so that a failed write is reported with the output's
// own cause), or written here for raw samples and for WAV where libsndfile is not linked or the
// output is a stream (libsndfile's WAV writer seeks back to its header).
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/output_file.h"
#include "tools/render/sound_format.h"

namespace quandrel::tools {

class SoundFile {
 public:
  SoundFile() = default;
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // Writes the header, with the title as the format's tag where it has one (nothing when empty).
  bool Begin(OutputFile& output, const SoundFormat& format, const std::string& title);

  // Interleaved little-endian signed 16-bit stereo frames at 48000 frames per second.
  bool Write(const uint8_t* frames, uint32_t byteCount);

  // Completes the file (sizes, trailers); the caller then commits the output.
  bool Finish();

  // The last failure in one line, naming the output and the cause.
  std::string Error() const;

 private:
  bool Fail(const std::string& cause);
  bool WriteByHand() const;

  OutputFile* output_ = nullptr;
  const SoundFormat* format_ = nullptr;
  std::string title_;
  void* sndfile_ = nullptr;
  uint64_t dataBytes_ = 0;
  uint64_t dataLimit_ = UINT64_MAX;
  std::string error_;
};

}  // namespace quandrel::tools
