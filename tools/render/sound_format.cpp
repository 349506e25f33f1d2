#include "tools/render/sound_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#ifdef QUANDREL_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace quandrel::tools {

namespace {

std::vector<SoundFormat> FindFormats() {
  std::vector<SoundFormat> formats;
  formats.push_back({"wav", "WAV, 16-bit PCM", {".wav"}});
#ifdef QUANDREL_HAVE_SNDFILE
  formats.front().sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const SoundFormat offered[] = {
      {"flac", "FLAC, lossless", {".flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"ogg", "Ogg Vorbis", {".ogg", ".oga"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"opus", "Ogg Opus", {".opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      // libsndfile's MP3 encoder seeks back to its first frame at the end.
      {"mp3", "MPEG layer III", {".mp3"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false, false},
  };
  int majorCount = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majorCount, sizeof majorCount);
  for (const SoundFormat& format : offered) {
    bool built = false;  // the library was built with the codec
    for (int i = 0; i < majorCount && !built; ++i) {
      SF_FORMAT_INFO major{};
      major.format = i;
      sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
      built = major.format == (format.sndfileFormat & SF_FORMAT_TYPEMASK);
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format.sndfileFormat;
    if (built && sf_format_check(&info)) formats.push_back(format);
  }
#endif
  formats.push_back({"raw", "headerless signed 16-bit little-endian stereo at 48000 Hz", {".raw", ".pcm"}, 0, true});
  return formats;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

const std::vector<SoundFormat>& AvailableFormats() {
  static const std::vector<SoundFormat> formats = FindFormats();
  return formats;
}

const SoundFormat* FormatNamed(const std::string& name) {
  for (const SoundFormat& format : AvailableFormats()) {
    if (format.name == Lower(name)) return &format;
  }
  return nullptr;
}

const SoundFormat* FormatForName(const std::string& target, std::string& error) {
  const std::string extension = Lower(std::filesystem::path(target).extension().string());
  if (extension.empty()) return FormatNamed("wav");
  for (const SoundFormat& format : AvailableFormats()) {
    if (std::find(format.extensions.begin(), format.extensions.end(), extension) != format.extensions.end()) {
      return &format;
    }
  }
  error = target + ": this build does not write \"" + extension + "\" files; it writes " + FormatNames() +
          " (by the name's extension, or --format)";
  return nullptr;
}

std::string FormatNames() {
  std::string names;
  for (const SoundFormat& format : AvailableFormats()) names += (names.empty() ? "" : ", ") + format.name;
  return names;
}

}  // namespace quandrel::tools
