/*
 * Keeps the table of output formats and answers lookups in it by name, by file extension and by
 * sample rate. The lookups try the fixed WAV and raw entries first and turn to AvailableFormats,
 * which probes libsndfile, only when neither matches. The pointers handed out refer to constants
 * that live as long as the program, so callers may keep them and must not free them.
 */
#include "tools/render/sound_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#ifdef QUANDREL_HAVE_SNDFILE
#include "tools/render/sndfile_library.h"
#endif

namespace quandrel::tools {

namespace {

#ifdef QUANDREL_HAVE_SNDFILE
const SoundFormat Wav{.name = "wav",
                      .description = "WAV, 16-bit PCM",
                      .extensions = {".wav"},
                      .sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16};
#else
const SoundFormat Wav{.name = "wav", .description = "WAV, 16-bit PCM", .extensions = {".wav"}};
#endif
const SoundFormat Raw{.name = "raw",
                      .description = "headerless signed 16-bit little-endian stereo, 48000 Hz or --rate",
                      .extensions = {".raw", ".pcm"},
                      .raw = true};
// Known without asking libsndfile.
const SoundFormat* const Always[] = {&Wav, &Raw};

#ifdef QUANDREL_HAVE_SNDFILE
// The rates as libsndfile 1.2's encoders take them, tried one by one: the others fail to open
// (Opus, MP3), or, for FLAC's streamable subset, at the first write.
const SoundFormat Encoded[] = {
    {.name = "flac",
     .description = "FLAC, lossless",
     .extensions = {".flac"},
     .sndfileFormat = SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     .anyRateUpTo = 65535},
    {.name = "ogg",
     .description = "Ogg Vorbis",
     .extensions = {".ogg", ".oga"},
     .sndfileFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {.name = "opus",
     .description = "Ogg Opus",
     .extensions = {".opus"},
     .sndfileFormat = SF_FORMAT_OGG | SF_FORMAT_OPUS,
     .onlyRates = {8000, 12000, 16000, 24000, 48000}},
    {.name = "mp3",
     .description = "MPEG layer III",
     .extensions = {".mp3"},
     .sndfileFormat = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
     .streams = false,  // libsndfile's MP3 encoder seeks back to its first frame at the end
     .onlyRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
};

// Whether the library was built with the format's codec and takes it at the default rate and
// our channels.
bool Writes(const SndfileLibrary& sndfile, const SoundFormat& format) {
  // Two questions are put to the library: whether its list of major formats holds this one, and
  // whether it accepts the exact combination of subtype, rate and channels. Both must be answered
  // yes.
  int majorCount = 0;
  sndfile.command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majorCount, sizeof majorCount);
  bool built = false;
  for (int i = 0; i < majorCount && !built; ++i) {
    SF_FORMAT_INFO major{};
    // The index goes in through the same field that comes back holding the format's code, so every
    // turn starts with a fresh struct.
    major.format = i;
    sndfile.command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
    // The mask drops the subtype, so ogg and opus both match on the Ogg container here;
    // formatCheck below tells them apart.
    built = major.format == (format.sndfileFormat & SF_FORMAT_TYPEMASK);
  }
  SF_INFO info{};
  info.samplerate = DefaultRate;
  info.channels = 2;
  info.format = format.sndfileFormat;
  return built && sndfile.formatCheck(&info);
}
#endif

std::vector<const SoundFormat*> FindFormats() {
  std::vector<const SoundFormat*> formats{&Wav};
#ifdef QUANDREL_HAVE_SNDFILE
  // A null library leaves just WAV and raw in the list.
  if (const SndfileLibrary* sndfile = Sndfile()) {
    for (const SoundFormat& format : Encoded) {
      if (Writes(*sndfile, format)) formats.push_back(&format);
    }
  }
#endif
  formats.push_back(&Raw);
  return formats;
}

std::string Lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which the bytes
  // of a non-ASCII name can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Compares exactly, so the extension must arrive in lower case and with its dot.
bool HasExtension(const SoundFormat& format, const std::string& extension) {
  return std::find(format.extensions.begin(), format.extensions.end(), extension) != format.extensions.end();
}

}  // namespace

const std::vector<const SoundFormat*>& AvailableFormats() {
  // Initialised on the first call and kept, so the library is probed once per process.
  static const std::vector<const SoundFormat*> formats = FindFormats();
  return formats;
}

const SoundFormat* FormatNamed(const std::string& name) {
  const std::string lower = Lower(name);
  for (const SoundFormat* format : Always) {
    if (format->name == lower) return format;
  }
  for (const SoundFormat* format : AvailableFormats()) {
    if (format->name == lower) return format;
  }
  return nullptr;
}

const SoundFormat* FormatForName(const std::string& target, std::string& error) {
  // Just the last suffix counts: "a.b.FLAC" gives ".flac", while "song." gives ".", which is not
  // empty and ends in the error below.
  const std::string extension = Lower(std::filesystem::path(target).extension().string());
  if (extension.empty()) return &Wav;
  for (const SoundFormat* format : Always) {
    if (HasExtension(*format, extension)) return format;
  }
  for (const SoundFormat* format : AvailableFormats()) {
    if (HasExtension(*format, extension)) return format;
  }
  error = target + ": this build does not write \"" + extension + "\" files; it writes " + FormatNames() +
          " (by the name's extension, or --format)";
  return nullptr;
}

bool FormatTakesRate(const SoundFormat& format, uint32_t rate, std::string& problem) {
  const bool listed = std::find(format.onlyRates.begin(), format.onlyRates.end(), rate) != format.onlyRates.end();
  // A list of rates overrides anyRateUpTo. Without one, a limit of 65535 lets 44100 through as
  // below it and 88200 as a multiple of 10, but refuses 88201; the default limit accepts every
  // rate.
  if (format.onlyRates.empty() ? rate <= format.anyRateUpTo || rate % 10 == 0 : listed) return true;
  // RatesText cannot be empty here, since a format without limits has already returned true.
  problem = format.name + " takes only " + RatesText(format) + ", not --rate " + std::to_string(rate);
  return false;
}

std::string RatesText(const SoundFormat& format) {
  if (format.onlyRates.empty()) {
    if (format.anyRateUpTo == UINT32_MAX) return {};
    return "rates up to " + std::to_string(format.anyRateUpTo) + " Hz and multiples of 10 Hz above that";
  }
  std::string text;
  for (size_t i = 0; i < format.onlyRates.size(); ++i) {
    // For three rates, the second gets ", " (2 < 3) and the last " or "; a single rate gets no
    // separator.
    text += (i == 0 ? "" : i + 1 < format.onlyRates.size() ? ", " : " or ") + std::to_string(format.onlyRates[i]);
  }
  return text + " Hz";
}

std::string FormatNames() {
  std::string names;
  for (const SoundFormat* format : AvailableFormats()) names += (names.empty() ? "" : ", ") + format->name;
  return names;
}

}  // namespace quandrel::tools
