// The formats this build writes: WAV and headerless samples always, and whatever else the linked
// libsndfile can write (asked at run time). The Windows build has no libsndfile: it writes WAV by
// hand, and only WAV and raw.
#pragma once

#include <string>
#include <vector>

namespace quandrel::tools {

struct SoundFormat {
  std::string name;                     // for --format, and the extension of a name made for it
  std::string description;              // for --help
  std::vector<std::string> extensions;  // lower case, with the dot
  int sndfileFormat = 0;                // libsndfile's major | subtype; 0 for WAV and raw by hand
  bool raw = false;                     // headerless signed 16-bit little-endian stereo
  bool streams = true;                  // can be written to a pipe (it never seeks back)
};

const std::vector<SoundFormat>& AvailableFormats();

const SoundFormat* FormatNamed(const std::string& name);

// The format a target's name asks for by its extension: WAV for a name without one (standard
// output, devices); nullptr with `error` set for an extension that is not written here.
const SoundFormat* FormatForName(const std::string& target, std::string& error);

// "wav, flac, ogg, opus, mp3, raw" as this build has them.
std::string FormatNames();

}  // namespace quandrel::tools
