/*
 * Builds a WAV header as a byte vector, field by field, so the result depends on neither struct
 * layout nor the host's byte order. The title chunk is built first because its size enters the
 * RIFF size, and WavDataLimit uses the same sizes to bound the data.
 */
#include "tools/render/wav_header.h"

namespace quandrel::tools {

namespace {

constexpr uint16_t Channels = 2;
constexpr uint16_t BytesPerSample = 2;

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A four-character chunk tag, without its terminating zero.
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// LIST/INFO with one INAM entry: the text zero-terminated, padded to an even length.
std::vector<uint8_t> InfoChunk(const std::string& title) {
  std::vector<uint8_t> chunk;
  if (title.empty()) return chunk;
  const uint32_t textBytes = static_cast<uint32_t>(title.size() + 1);
  // "ab" takes 3 bytes with its zero and is padded to 4; "abc" takes 4 and needs no padding.
  const uint32_t padded = textBytes + (textBytes & 1);
  PutTag(chunk, "LIST");
  PutLe32(chunk, 4 + 8 + padded);
  PutTag(chunk, "INFO");
  PutTag(chunk, "INAM");
  // The entry's size leaves out the pad byte, while the LIST size above includes it.
  PutLe32(chunk, textBytes);
  for (const char c : title) chunk.push_back(static_cast<uint8_t>(c));
  // Adds the terminating zero and, where needed, the pad byte.
  chunk.resize(chunk.size() + padded - title.size(), 0);
  return chunk;
}

constexpr uint32_t FixedHeaderBytes = 12 + 8 + 16 + 8;  // RIFF/WAVE, fmt chunk, data chunk header

}  // namespace

std::vector<uint8_t> WavHeader(const std::string& title, uint64_t dataBytes, uint32_t rate) {
  const std::vector<uint8_t> info = InfoChunk(title);
  // The RIFF size excludes its own tag and size field: 1000 data bytes without a title give 36 +
  // 1000 = 1036. Unless streamed, dataBytes must stay within WavDataLimit, or this sum no longer
  // fits the 32-bit field.
  const uint64_t riffBytes = FixedHeaderBytes - 8 + info.size() + dataBytes;
  const bool streamed = dataBytes >= StreamedWavDataBytes;
  std::vector<uint8_t> header;
  PutTag(header, "RIFF");
  PutLe32(header, streamed ? 0xFFFFFFFFu : static_cast<uint32_t>(riffBytes));
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  PutLe32(header, 16);
  PutLe16(header, 1);  // PCM
  PutLe16(header, Channels);
  PutLe32(header, rate);
  PutLe32(header, rate * Channels * BytesPerSample);
  PutLe16(header, Channels * BytesPerSample);
  PutLe16(header, 8 * BytesPerSample);
  header.insert(header.end(), info.begin(), info.end());
  PutTag(header, "data");
  PutLe32(header, streamed ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
  return header;
}

uint64_t WavDataLimit(const std::string& title) {
  // Without a title this is 4294967295 - 36 = 4294967259.
  return 0xFFFFFFFFu - (FixedHeaderBytes - 8 + InfoChunk(title).size());
}

}  // namespace quandrel::tools
