/*
 * Turns an input name into module bytes, and failures into messages. ReadModule copies the
 * embedded resource, sends standard input through ReadStream, and reads a path with ReadFile when
 * its size is known or ReadStream when it is not. Both readers report a StreamRead, which
 * ReadModule turns into an error beginning with InputName's text. WhyNotLoaded and ShortfallText
 * take no part in reading; they word what the loader reported afterwards.
 */
#include "tools/common/module_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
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

enum class StreamRead { Whole, TooLarge, Failed };

// Appends the rest of the stream to `bytes`, reading no more than LargestModule + 1 bytes in all:
// gathered in chunks and joined once, so that a stream that goes on and on costs no more memory
// than the ceiling it is refused at.
StreamRead ReadStream(FILE* file, std::vector<uint8_t>& bytes) {
  constexpr size_t ChunkBytes = size_t{1} << 20;
  std::vector<std::unique_ptr<uint8_t[]>> chunks;
  // Bytes already in the vector count towards the ceiling, which ReadFile relies on when it hands
  // over a partly read file.
  size_t total = bytes.size(), lastChunkBytes = ChunkBytes;
  while (lastChunkBytes == ChunkBytes && total <= LargestModule) {
    chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(ChunkBytes));
    lastChunkBytes = 0;
    // A short fread does not end the chunk, only one that returns zero does, so a chunk left
    // unfilled means the stream has ended or failed.
    for (size_t n = 1; n > 0 && lastChunkBytes < ChunkBytes;) {
      n = std::fread(chunks.back().get() + lastChunkBytes, 1, ChunkBytes - lastChunkBytes, file);
      lastChunkBytes += n;
    }
    total += lastChunkBytes;
    if (std::ferror(file)) return StreamRead::Failed;
  }
  if (total > LargestModule) return StreamRead::TooLarge;
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Only the last chunk can be partly filled: 2.5 MiB arrives as two full chunks and one of 512
    // KiB. A stream of exactly 2 MiB adds a third chunk holding 0 bytes, which appends nothing.
    const size_t n = i + 1 < chunks.size() ? ChunkBytes : lastChunkBytes;
    bytes.insert(bytes.end(), chunks[i].get(), chunks[i].get() + n);
    chunks[i].reset();
  }
  return StreamRead::Whole;
}

// A regular file of a known size: read straight into place, then whatever it has grown by (a
// byte read first, so that a file that has not grown costs no chunk).
StreamRead ReadFile(FILE* file, uint64_t size, std::vector<uint8_t>& bytes) {
  if (size > LargestModule) return StreamRead::TooLarge;
  bytes.resize(size);
  // The second resize trims the vector to what was really read, in case the file has shrunk since
  // its size was taken.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  // EOF from fgetc means either the end or an error, so the error flag is tested again before EOF
  // is taken as a whole file.
  const int next = std::ferror(file) ? EOF : std::fgetc(file);
  if (std::ferror(file)) return StreamRead::Failed;
  if (next == EOF) return StreamRead::Whole;
  bytes.push_back(static_cast<uint8_t>(next));
  // If a file measured at 1000 bytes has grown to 1500, ReadStream starts its total at 1001 and
  // appends the other 499.
  return ReadStream(file, bytes);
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
  StreamRead read = StreamRead::Failed;
  if (input == StandardInput) {
#ifdef _WIN32
    // In text mode Windows would turn CR LF pairs into LF and stop at a Ctrl-Z byte, which would
    // corrupt binary data.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    read = ReadStream(stdin, bytes);
  } else {
    std::error_code ignored;
    // Asked before opening, because some systems let fopen open a directory and fail only at the
    // first read, while others report a denied permission.
    if (std::filesystem::is_directory(input, ignored)) {
      error = name + ": " + CauseText(EISDIR);
      return false;
    }
    FILE* file = std::fopen(input.c_str(), "rb");
    if (!file) {
      error = name + ": " + CauseText(errno, "file");
      return false;
    }
    std::error_code sizeError;
    // Pipes and devices get size 0 and are read as streams. So is a regular file that reports 0,
    // since some virtual files do so and still have content.
    const uint64_t size =
        std::filesystem::is_regular_file(input, ignored) ? std::filesystem::file_size(input, sizeError) : 0;
    const bool sizeKnown = size > 0 && !sizeError;
    read = sizeKnown ? ReadFile(file, size, bytes) : ReadStream(file, bytes);
    std::fclose(file);
  }
  if (read == StreamRead::Failed) {
    error = name + ": cannot be read (" + CauseText(errno, "file") + ")";
    return false;
  }
  if (read == StreamRead::TooLarge) {
    bytes = {};
    error = name + ": too large for an XM module (" + std::to_string(LargestModule >> 20) + " MiB at most)";
    return false;
  }
  return true;
}

// The signature is tested first, so a file of another kind is named as such whatever error the
// loader gave.
std::string WhyNotLoaded(const std::vector<uint8_t>& bytes, LoadError error, const LoadShortfall& shortfall) {
  // The terminating null is left out: 17 characters are compared, not the array's 18.
  const size_t signatureLength = sizeof Signature - 1;
  if (bytes.size() < signatureLength || std::memcmp(bytes.data(), Signature, signatureLength) != 0) {
    return "not an XM module (it does not begin as one)";
  }
  const char* const cut = shortfall.part == LoadPart::None ? "" : "; the file ends early";
  return std::string("not a playable XM module (") + DescribeLoadError(error) + cut + ")";
}

std::string ShortfallText(const LoadShortfall& shortfall, uint32_t instrumentCount, uint32_t patterns) {
  const uint32_t count = instrumentCount;
  // Instruments numbered from 1, as trackers show them.
  const auto missing = [count](uint32_t first) -> std::string {
    if (first > count) return {};
    if (first == count) return "instrument " + std::to_string(count) + " is missing";
    return "instruments " + std::to_string(first) + " to " + std::to_string(count) + " are missing";
  };
  const std::string allMissing = count == 0   ? std::string()
                                 : count == 1 ? ", and its instrument is missing"
                                              : ", and all " + std::to_string(count) + " instruments are missing";
  const uint32_t index = shortfall.index;
  std::string text = "the file ends early, ";
  switch (shortfall.part) {
    case LoadPart::None:
      return {};
    case LoadPart::Header:
      text += "in its header: its patterns" + (count ? " and instruments are" : std::string(" are")) + " missing";
      break;
    case LoadPart::Pattern:
      // The pattern index is printed as it comes, without the 1 that is added to instrument
      // indexes.
      text += "in pattern " + std::to_string(index) + " of " + std::to_string(patterns) +
              ": it and the patterns after it are incomplete" + allMissing;
      break;
    case LoadPart::Instrument:
      text += "in instrument " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + missing(index + 1);
      break;
    case LoadPart::SampleData:
      // This instrument is there but its samples are cut, so the missing ones start at the next:
      // index 2 of 5 is instrument 3, and 4 to 5 are missing. For the last instrument nothing is
      // added.
      text += "in the samples of instrument " + std::to_string(index + 1) + " of " + std::to_string(count) +
              ": they are cut short" + (index + 2 <= count ? ", and " + missing(index + 2) : std::string());
      break;
  }
  return text + "; what it holds plays";
}

}  // namespace quandrel::tools
