#include "tools/common/module_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "platform/raw_resources.h"
#include "player/loader/song_allocator.h"
#include "resources/main_dialog.h"
#include "tools/common/error_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quandrel::tools {

namespace {

// A larger module could not load within a song's memory ceiling anyway.
constexpr uint64_t LargestModule = SongMemoryCeiling;

// The identification text every XM file starts with; the loader itself does not look at it.
constexpr char Signature[] = "Extended Module: ";

bool ReadStream(FILE* file, std::vector<uint8_t>& bytes) {
  uint8_t chunk[65536];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk || bytes.size() > LargestModule) return !std::ferror(file);
  }
}

}  // namespace

std::string InputName(const std::string& input) {
  if (input.empty()) return "the embedded song";
  return input == StandardInput ? "standard input" : input;
}

bool ReadModule(const std::string& input, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  const std::string name = InputName(input);
  if (input.empty()) {
    const platform::RawResource song = platform::FindRawResource(platform::GetOwnModule(), SONG_RESOURCE_ID);
    bytes.assign(song.data, song.data + song.size);
    return true;
  }
  bool read = false;
  if (input == StandardInput) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    read = ReadStream(stdin, bytes);
  } else {
    std::error_code ignored;
    if (std::filesystem::is_directory(input, ignored)) {
      error = name + ": " + CauseText(EISDIR);
      return false;
    }
    FILE* file = std::fopen(input.c_str(), "rb");
    if (!file) {
      error = name + ": " + CauseText(errno, "file");
      return false;
    }
    read = ReadStream(file, bytes);
    std::fclose(file);
  }
  if (!read) {
    error = name + ": cannot be read (" + CauseText(errno, "file") + ")";
    return false;
  }
  if (bytes.size() > LargestModule) {
    error = name + ": too large for an XM module";
    return false;
  }
  return true;
}

std::string WhyNotLoaded(const std::vector<uint8_t>& bytes, LoadError error) {
  const size_t signatureLength = sizeof Signature - 1;
  if (bytes.size() < signatureLength || std::memcmp(bytes.data(), Signature, signatureLength) != 0) {
    return "not an XM module (it does not begin as one)";
  }
  return std::string("not a playable XM module (") + DescribeLoadError(error) + ")";
}

}  // namespace quandrel::tools
