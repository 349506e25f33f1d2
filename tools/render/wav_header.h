// The WAV header written by hand (in the build without libsndfile, and for WAV to a stream):
// 16-bit stereo PCM at the rendering's rate, the title in a LIST/INFO chunk, then the data chunk's
// header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel::tools {

// The size fields of a WAV whose length is not known when its header is written, as streaming
// writers give them; readers play such a file to its end.
inline constexpr uint64_t StreamedWavDataBytes = 0xFFFFFFFF;

// The header for `dataBytes` bytes of samples (StreamedWavDataBytes for a stream) at `rate`
// frames a second; no title chunk for an empty title.
std::vector<uint8_t> WavHeader(const std::string& title, uint64_t dataBytes, uint32_t rate);

// The most sample bytes a WAV with this title can describe.
uint64_t WavDataLimit(const std::string& title);

}  // namespace quandrel::tools
