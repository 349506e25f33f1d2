// The formats this build writes: WAV and headerless samples always, and whatever else libsndfile
// can write where it is installed (asked at run time, and only when a format other than those two
// is asked for). The Windows build has no libsndfile: it writes WAV by hand, and only WAV and raw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel::tools {

// The rate of a rendering unless --rate says otherwise: the engine's own, which every format takes.
inline constexpr uint32_t DefaultRate = 48000;

struct SoundFormat {
  std::string name;                     // for --format, and the extension of a name made for it
  std::string description;              // for --help
  std::vector<std::string> extensions;  // lower case, with the dot
  int sndfileFormat = 0;                // libsndfile's major | subtype; 0 for WAV and raw by hand
  bool raw = false;                     // headerless signed 16-bit little-endian stereo
  bool streams = true;                  // can be written to a pipe (it never seeks back)
  // The rates its encoder takes: only these where any are listed; above `anyRateUpTo`, only
  // multiples of 10 Hz.
  std::vector<uint32_t> onlyRates{};
  uint32_t anyRateUpTo = UINT32_MAX;
};

// Every format, in the order --help lists them; loads libsndfile.
const std::vector<const SoundFormat*>& AvailableFormats();

const SoundFormat* FormatNamed(const std::string& name);

// The format a target's name asks for by its extension: WAV for a name without one (standard
// output, devices); nullptr with `error` set for an extension that is not written here.
const SoundFormat* FormatForName(const std::string& target, std::string& error);

// Whether the format's encoder takes `rate`; false with `problem` set otherwise ("opus takes only
// 8000, 12000, 16000, 24000 or 48000 Hz, not --rate 44100").
bool FormatTakesRate(const SoundFormat& format, uint32_t rate, std::string& problem);

// The rates the format takes, in words, or empty where it takes any ("8000, 12000 or 48000 Hz").
std::string RatesText(const SoundFormat& format);

// "wav, flac, ogg, opus, mp3, raw" as this build has them.
std::string FormatNames();

}  // namespace quandrel::tools
