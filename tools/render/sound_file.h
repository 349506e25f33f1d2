// Encodes the rendered frames in a sound format and hands the bytes to an OutputFile: through
// libsndfile's virtual I/O for its formats (so that a failed write is reported with the output's
// own cause), or written here for raw samples and for WAV where libsndfile is missing or the
// output is a stream (libsndfile's WAV writer seeks back to its header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/render/output_file.h"
#include "tools/render/sound_format.h"

namespace quandrel::tools {

// The output as libsndfile's encoders see it. A file seeks for real. A stream cannot go back, so
// it keeps a position of its own: what an encoder writes over bytes already sent (FLAC's summary
// of the whole stream, rewritten at the end) is dropped, which leaves what a streaming encoder
// writes (unknown totals), and what it writes at the end goes out.
class EncoderOutput {
 public:
  explicit EncoderOutput(OutputFile& output) : output_(output) {}

  bool Seek(uint64_t offset);
  bool Write(const void* bytes, size_t count);
  uint64_t Position() const { return output_.IsStream() ? streamPosition_ : output_.Position(); }
  uint64_t Size() const { return output_.Size(); }

 private:
  OutputFile& output_;
  uint64_t streamPosition_ = 0;
};

class SoundFile {
 public:
  SoundFile() = default;
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // Writes the header for `rate` frames a second (one the format takes), with the title as the
  // format's tag where it has one (nothing when empty).
  bool Begin(OutputFile& output, const SoundFormat& format, const std::string& title, uint32_t rate);

  // Interleaved little-endian signed 16-bit stereo frames at the rate Begin was given.
  bool Write(const uint8_t* frames, uint32_t byteCount);

  // Completes the file (sizes, trailers); the caller then commits the output.
  bool Finish();

  // The last failure in one line, naming the output and the cause.
  std::string Error() const;

 private:
  bool Fail(const std::string& cause);
  bool WriteByHand() const;

  bool OutputFailed() const { return !output_->Error().empty(); }

  OutputFile* output_ = nullptr;
  std::optional<EncoderOutput> encoderOutput_;
  const SoundFormat* format_ = nullptr;
  std::string title_;
  uint32_t rate_ = 0;
  void* sndfile_ = nullptr;
  uint64_t dataBytes_ = 0;
  uint64_t dataLimit_ = UINT64_MAX;
  std::string error_;
};

}  // namespace quandrel::tools
