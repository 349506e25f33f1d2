// The calls that take no song: the version, the errors in words, and the probe.
#include <cstring>

#include "include/quandrel/quandrel.h"

extern "C" {

// The macro is fixed when the library is compiled, here 1 * 10000 + 2 * 100 + 0 = 10200, so a
// program can compare it with the header it was built against.
unsigned quandrel_version(void) { return QUANDREL_VERSION_NUMBER; }

const char* quandrel_version_text(void) { return QUANDREL_VERSION_TEXT; }

// A code added to the header needs a case here as well, or it reads as "unknown error".
const char* quandrel_error_text(int error) {
  switch (error) {
    case QUANDREL_OK:
      return "no error";
    case QUANDREL_ERROR_ARGUMENT:
      return "invalid argument";
    case QUANDREL_ERROR_NO_FILE:
      return "no such file";
    case QUANDREL_ERROR_PERMISSION:
      return "permission denied";
    case QUANDREL_ERROR_IS_DIRECTORY:
      return "it is a directory";
    case QUANDREL_ERROR_READ:
      return "cannot be read";
    case QUANDREL_ERROR_TOO_LARGE:
      return "too large for an XM module (256 MiB at most)";
    case QUANDREL_ERROR_NOT_XM:
      return "not an XM module (it does not begin as one)";
    case QUANDREL_ERROR_NO_PATTERNS:
      return "not a playable XM module (the header names no patterns)";
    case QUANDREL_ERROR_SONG_LENGTH:
      return "not a playable XM module (the song length is 0 or above 256)";
    case QUANDREL_ERROR_CHANNELS:
      return "not a playable XM module (the channel count is 0 or above 64)";
    case QUANDREL_ERROR_PATTERN_ROWS:
      return "not a playable XM module (a pattern has 0 or more than 256 rows)";
    case QUANDREL_ERROR_SAMPLE_HEADERS:
      return "not a playable XM module (an instrument's sample headers are longer than 40 bytes)";
    case QUANDREL_ERROR_SAMPLES:
      return "not a playable XM module (an instrument has more than 16 samples)";
    case QUANDREL_ERROR_SAMPLE_LENGTH:
      return "not a playable XM module (a sample is 4,194,304 frames long or longer)";
    case QUANDREL_ERROR_MEMORY:
      return "not a playable XM module (it needs more memory than a song may take)";
    default:
      return "unknown error";
  }
}

// The signature, then the header's counts as the loader checks them: a song length of 1..256,
// 1..64 channels, at least one pattern.
int quandrel_probe(const void* data, size_t size) {
  // Tested before the pointer, so a null pointer with size 0 answers MORE, while a null pointer
  // with a size answers NO.
  if (size == 0) return QUANDREL_PROBE_MORE;  // nothing to disagree with yet
  if (!data) return QUANDREL_PROBE_NO;
  const auto* bytes = static_cast<const unsigned char*>(data);
  static const char Signature[] = "Extended Module: ";
  // sizeof counts the terminating zero, which the file does not hold: 17 characters are compared.
  const size_t signatureLength = sizeof Signature - 1;
  // Only the bytes given are compared: the five bytes "Exten" agree and go on to MORE, while
  // "Extra" is already a NO.
  if (std::memcmp(bytes, Signature, size < signatureLength ? size : signatureLength) != 0) return QUANDREL_PROBE_NO;
  // The last field read below takes bytes 70 and 71, so 72 bytes are the least that the reads
  // after this line need.
  if (size < QUANDREL_PROBE_BYTES) return QUANDREL_PROBE_MORE;
  // Puts the low byte first whatever the host's byte order: 0x04 followed by 0x01 gives 4 + 256 =
  // 260.
  const auto le16 = [bytes](size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
  // Only the low byte of the channel word counts, so 0x0102 means 2 channels and 0x0100 means
  // none, which is a NO.
  const unsigned songLength = le16(64), channels = le16(68) & 0xFF, patterns = le16(70);
  const bool playable = songLength >= 1 && songLength <= 256 && channels >= 1 && channels <= 64 && patterns >= 1;
  return playable ? QUANDREL_PROBE_YES : QUANDREL_PROBE_NO;
}

}  // extern "C"
