#include "tools/render/sound_file.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "tools/render/wav_header.h"

#ifdef QUANDREL_HAVE_SNDFILE
#include "tools/render/sndfile_library.h"
#endif

namespace quandrel::tools {

namespace {

constexpr int Channels = 2;

#ifdef QUANDREL_HAVE_SNDFILE
// libsndfile's virtual I/O over the output file.
EncoderOutput& OutputOf(void* user) { return *static_cast<EncoderOutput*>(user); }

sf_count_t Length(void* user) { return static_cast<sf_count_t>(OutputOf(user).Size()); }

sf_count_t SeekOutput(sf_count_t offset, int whence, void* user) {
  EncoderOutput& output = OutputOf(user);
  const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(output.Position())
                          : whence == SEEK_END ? static_cast<sf_count_t>(output.Size())
                                               : 0;
  if (base + offset < 0) return -1;
  return output.Seek(static_cast<uint64_t>(base + offset)) ? base + offset : -1;
}

sf_count_t ReadNothing(void*, sf_count_t, void*) { return 0; }  // written only

sf_count_t WriteOutput(const void* bytes, sf_count_t count, void* user) {
  return OutputOf(user).Write(bytes, static_cast<size_t>(count)) ? count : 0;
}

sf_count_t Tell(void* user) { return static_cast<sf_count_t>(OutputOf(user).Position()); }

SF_VIRTUAL_IO OutputIo{Length, SeekOutput, ReadNothing, WriteOutput, Tell};
#endif

}  // namespace

bool EncoderOutput::Seek(uint64_t offset) {
  if (!output_.IsStream()) return output_.Seek(offset);
  if (offset > output_.Size()) return false;  // a gap cannot be sent
  streamPosition_ = offset;
  return true;
}

bool EncoderOutput::Write(const void* bytes, size_t count) {
  if (!output_.IsStream()) return output_.Write(bytes, count);
  // Over bytes already sent: dropped; the rest goes out after them.
  const uint64_t sent = output_.Size();
  const size_t dropped =
      streamPosition_ < sent ? static_cast<size_t>(std::min<uint64_t>(count, sent - streamPosition_)) : 0;
  const bool written = dropped == count || output_.Write(static_cast<const uint8_t*>(bytes) + dropped, count - dropped);
  streamPosition_ = dropped == count ? streamPosition_ + count : output_.Size();
  return written;
}

SoundFile::~SoundFile() {
#ifdef QUANDREL_HAVE_SNDFILE
  if (sndfile_) Sndfile()->close(static_cast<SNDFILE*>(sndfile_));
#endif
}

bool SoundFile::WriteByHand() const {
#ifdef QUANDREL_HAVE_SNDFILE
  // libsndfile's WAV writer seeks back to its header; where the library is missing, WAV files too.
  return format_->raw || (format_->name == "wav" && (output_->IsStream() || !Sndfile()));
#else
  return true;
#endif
}

bool SoundFile::Begin(OutputFile& output, const SoundFormat& format, const std::string& title, uint32_t rate) {
  output_ = &output;
  format_ = &format;
  title_ = title;
  rate_ = rate;
  if (output.IsStream() && !format.streams) {
    return Fail(format.name + " cannot be written to a stream (its encoder seeks back); name a file");
  }
  if (WriteByHand()) {
    if (format.raw) return true;
    const std::vector<uint8_t> header = WavHeader(title, output.IsStream() ? StreamedWavDataBytes : 0, rate);
    if (!output.IsStream()) dataLimit_ = WavDataLimit(title);
    return output.Write(header.data(), header.size());
  }
#ifdef QUANDREL_HAVE_SNDFILE
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = Channels;
  info.format = format.sndfileFormat;
  encoderOutput_.emplace(output);
  // Formats other than WAV are offered only once the library is loaded, WAV files go here then.
  const SndfileLibrary& sndfile = *Sndfile();
  SNDFILE* sound = sndfile.openVirtual(&OutputIo, SFM_WRITE, &info, &*encoderOutput_);
  if (!sound) {
    return Fail(std::string("the ") + format.name + " encoder cannot start (" + sndfile.errorText(nullptr) + ")");
  }
  sndfile_ = sound;
  if (!title.empty()) sndfile.setString(sound, SF_STR_TITLE, title.c_str());
  if (format.name == "wav") dataLimit_ = WavDataLimit(title);
  return output_->Error().empty();
#else
  return Fail(format.name + " is not written by this build");
#endif
}

bool SoundFile::Write(const uint8_t* frames, uint32_t byteCount) {
  dataBytes_ += byteCount;
  if (dataBytes_ > dataLimit_) return Fail("too long for a WAV file (4 GB at most); use --format flac or --raw");
#ifdef QUANDREL_HAVE_SNDFILE
  if (sndfile_ && format_->name == "wav") {
    // WAV holds the frames as they are: little-endian 16-bit PCM.
    const auto count = static_cast<sf_count_t>(byteCount);
    if (Sndfile()->writeRaw(static_cast<SNDFILE*>(sndfile_), frames, count) != count || OutputFailed()) {
      return Fail(std::string("the encoder failed (") + Sndfile()->errorText(static_cast<SNDFILE*>(sndfile_)) + ")");
    }
    return true;
  }
  if (sndfile_) {
    // The other encoders take host-order ints, the samples in the top 16 bits: Debian 12's
    // libsndfile garbles stereo MP3 written as shorts, and the 16-bit formats keep the top bits
    // exactly.
    int32_t samples[2048];
    for (uint32_t done = 0; done + 1 < byteCount;) {
      const uint32_t n = std::min<uint32_t>(2 * std::size(samples), byteCount - done) & ~1u;
      for (uint32_t i = 0; i < n / 2; ++i) {
        samples[i] = static_cast<int16_t>(frames[done + 2 * i] | frames[done + 2 * i + 1] << 8) * 65536;
      }
      const auto count = static_cast<sf_count_t>(n / 2);
      // The MP3 encoder ignores its failed writes, so the output's own failure counts too.
      if (Sndfile()->writeInt(static_cast<SNDFILE*>(sndfile_), samples, count) != count || OutputFailed()) {
        return Fail(std::string("the encoder failed (") + Sndfile()->errorText(static_cast<SNDFILE*>(sndfile_)) + ")");
      }
      done += n;
    }
    return true;
  }
#endif
  return output_->Write(frames, byteCount);
}

bool SoundFile::Finish() {
#ifdef QUANDREL_HAVE_SNDFILE
  if (sndfile_) {
    const int closed = Sndfile()->close(static_cast<SNDFILE*>(sndfile_));
    sndfile_ = nullptr;
    // The encoders' last writes, made as they close, fail without the close saying so.
    return (closed == 0 && !OutputFailed()) || Fail("the encoder could not finish the file");
  }
#endif
  if (format_->raw || output_->IsStream()) return true;
  const std::vector<uint8_t> header = WavHeader(title_, dataBytes_, rate_);
  const uint64_t end = output_->Position();
  return output_->Seek(0) && output_->Write(header.data(), header.size()) && output_->Seek(end);
}

std::string SoundFile::Error() const {
  if (!output_) return error_;
  // A failed write is told by the output's own cause, never by the encoder's "System error".
  if (!output_->Error().empty()) return output_->Error();
  return "cannot write " + output_->TargetName() + ": " + (error_.empty() ? "the encoder failed" : error_);
}

bool SoundFile::Fail(const std::string& cause) {
  error_ = cause;
  return false;
}

}  // namespace quandrel::tools
