#include "tools/render/sound_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef QUANDREL_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace quandrel::tools {

namespace {

constexpr uint32_t FrameRate = 48000;
constexpr uint32_t Channels = 2;

std::string TemporaryPathFor(const std::string& target) {
  std::error_code ignored;
  const std::filesystem::path base =
      target == "-" ? std::filesystem::temp_directory_path(ignored) / "quandrel-render" : std::filesystem::path(target);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path candidate = base;
    candidate += ".partial-" + std::to_string(attempt);
    if (!std::filesystem::exists(candidate, ignored)) return candidate.string();
  }
  return {};
}

void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLe16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

// A four-character chunk tag, without its terminating zero.
void PutTag(uint8_t* out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(tag[i]);
}

// The canonical 44-byte header of 16-bit stereo PCM at 48000 Hz, for the builds without libsndfile.
void WriteWavHeader(FILE* file, uint32_t dataBytes) {
  uint8_t header[44];
  PutTag(header, "RIFF");
  PutLe32(header + 4, 36 + dataBytes);
  PutTag(header + 8, "WAVE");
  PutTag(header + 12, "fmt ");
  PutLe32(header + 16, 16);
  PutLe16(header + 20, 1);  // PCM
  PutLe16(header + 22, Channels);
  PutLe32(header + 24, FrameRate);
  PutLe32(header + 28, FrameRate * Channels * 2);
  PutLe16(header + 32, Channels * 2);
  PutLe16(header + 34, 16);
  PutTag(header + 36, "data");
  PutLe32(header + 40, dataBytes);
  std::fwrite(header, 1, sizeof header, file);
}

bool CopyToStandardOutput(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  char buffer[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = ok && std::fwrite(buffer, 1, n, stdout) == n;
  std::fclose(in);
  return ok && std::fflush(stdout) == 0;
}

}  // namespace

SoundFormat FormatFor(const std::string& target, bool raw) {
  if (raw) return SoundFormat::Raw;
  const std::string extension = std::filesystem::path(target).extension().string();
  return extension == ".flac" || extension == ".FLAC" ? SoundFormat::Flac : SoundFormat::Wav;
}

SoundFile::~SoundFile() { Abandon(); }

bool SoundFile::Open(const std::string& target, SoundFormat format, std::string& error) {
  target_ = target;
  format_ = format;
  temporaryPath_ = TemporaryPathFor(target);
  if (temporaryPath_.empty()) {
    error = "cannot make a temporary file for " + target;
    return false;
  }
#ifdef QUANDREL_HAVE_SNDFILE
  if (format != SoundFormat::Raw) {
    SF_INFO info{};
    info.samplerate = FrameRate;
    info.channels = Channels;
    info.format = (format == SoundFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(temporaryPath_.c_str(), SFM_WRITE, &info);
    if (!sound) {
      error = "cannot write " + target + ": " + sf_strerror(nullptr);
      return false;
    }
    soundFile_ = sound;
    return true;
  }
#else
  if (format == SoundFormat::Flac) {
    error = "FLAC output is not available in this build; use a .wav name or --raw";
    return false;
  }
#endif
  file_ = std::fopen(temporaryPath_.c_str(), "wb");
  if (!file_) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    return false;
  }
  if (format == SoundFormat::Wav) WriteWavHeader(file_, 0);
  return true;
}

bool SoundFile::Write(const uint8_t* frames, uint32_t byteCount) {
  dataBytes_ += byteCount;
#ifdef QUANDREL_HAVE_SNDFILE
  if (soundFile_) {
    // libsndfile takes host-order shorts and encodes them for the format.
    int16_t samples[2048];
    bool ok = true;
    for (uint32_t done = 0; done < byteCount;) {
      const uint32_t n = std::min<uint32_t>(sizeof samples, byteCount - done) & ~1u;
      if (n == 0) break;
      for (uint32_t i = 0; i < n / 2; ++i) {
        samples[i] = static_cast<int16_t>(frames[done + 2 * i] | frames[done + 2 * i + 1] << 8);
      }
      ok = ok && sf_write_short(static_cast<SNDFILE*>(soundFile_), samples, n / 2) == static_cast<sf_count_t>(n / 2);
      done += n;
    }
    return ok;
  }
#endif
  return std::fwrite(frames, 1, byteCount, file_) == byteCount;
}

bool SoundFile::Commit(std::string& error) {
  bool ok = true;
#ifdef QUANDREL_HAVE_SNDFILE
  if (soundFile_) {
    ok = sf_close(static_cast<SNDFILE*>(soundFile_)) == 0;
    soundFile_ = nullptr;
  }
#endif
  if (file_) {
    if (format_ == SoundFormat::Wav) {
      if (dataBytes_ > 0xFFFFFFFFu - 36) {
        error = "the rendering is too long for a WAV file; use --raw";
        Abandon();
        return false;
      }
      ok = std::fseek(file_, 0, SEEK_SET) == 0;
      if (ok) WriteWavHeader(file_, static_cast<uint32_t>(dataBytes_));
    }
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
  }
  if (!ok) {
    error = "cannot write " + target_;
    Abandon();
    return false;
  }
  std::error_code failure;
  if (target_ == "-") {
    ok = CopyToStandardOutput(temporaryPath_);
    std::filesystem::remove(temporaryPath_, failure);
    if (!ok) error = "cannot write to standard output";
  } else {
    std::filesystem::remove(target_, failure);  // Windows renames only onto a free name
    std::filesystem::rename(temporaryPath_, target_, failure);
    ok = !failure;
    if (!ok) error = "cannot write " + target_ + ": " + failure.message();
  }
  temporaryPath_.clear();
  if (!ok) Abandon();
  return ok;
}

void SoundFile::Abandon() {
#ifdef QUANDREL_HAVE_SNDFILE
  if (soundFile_) sf_close(static_cast<SNDFILE*>(soundFile_));
  soundFile_ = nullptr;
#endif
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporaryPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporaryPath_, ignored);
    temporaryPath_.clear();
  }
}

}  // namespace quandrel::tools
