// Opening songs: the module's bytes are read whole (from memory, a file or the caller's reader),
// never beyond the song's memory ceiling, and loaded into a handle of their own.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "library/song.h"
#include "player/volume_table.h"

namespace {

using quandrel::LoadError;

constexpr size_t DefaultCeiling = quandrel::SongMemoryCeiling;

// There is no default label, so compilers that warn about unhandled enumerators can point out a
// new LoadError. The return after the switch covers a value that matches no case.
int ErrorFor(LoadError error) {
  switch (error) {
    case LoadError::None:
      return QUANDREL_OK;
    case LoadError::NoPatterns:
      return QUANDREL_ERROR_NO_PATTERNS;
    case LoadError::BadSongLength:
      return QUANDREL_ERROR_SONG_LENGTH;
    case LoadError::BadChannelCount:
      return QUANDREL_ERROR_CHANNELS;
    case LoadError::BadPatternRows:
      return QUANDREL_ERROR_PATTERN_ROWS;
    case LoadError::BadSampleHeaderSize:
      return QUANDREL_ERROR_SAMPLE_HEADERS;
    case LoadError::TooManySamples:
      return QUANDREL_ERROR_SAMPLES;
    case LoadError::SampleTooLong:
      return QUANDREL_ERROR_SAMPLE_LENGTH;
    case LoadError::OutOfMemory:
      return QUANDREL_ERROR_MEMORY;
  }
  return QUANDREL_ERROR_MEMORY;
}

quandrel_song* Fail(int* error, int code) {
  if (error) *error = code;
  return nullptr;
}

bool RateTaken(unsigned rate) { return rate >= quandrel::LowestFrameRate && rate <= quandrel::HighestFrameRate; }

// A caller can lower the ceiling but not raise it: 1 MiB is kept, while 0 or 512 MiB gives the
// default.
size_t CeilingOf(const quandrel_open_settings* settings) {
  if (!settings || settings->memory_ceiling == 0 || settings->memory_ceiling > DefaultCeiling) return DefaultCeiling;
  return settings->memory_ceiling;
}

unsigned RateOf(const quandrel_open_settings* settings) {
  return settings && settings->sample_rate != 0 ? settings->sample_rate : 48000;
}

// Every way of opening a song ends here. The unique_ptr frees the half-built song on each failing
// return, so a caller gets either a complete handle or null.
quandrel_song* Load(const uint8_t* data, size_t size, const quandrel_open_settings* settings, int* error) {
  if (!RateTaken(RateOf(settings))) return Fail(error, QUANDREL_ERROR_ARGUMENT);
  if (size > CeilingOf(settings)) return Fail(error, QUANDREL_ERROR_TOO_LARGE);
  // The nothrow form turns a failed allocation into an error code, since no exception may leave
  // through the C interface.
  std::unique_ptr<quandrel_song> song(new (std::nothrow) quandrel_song);
  if (!song) return Fail(error, QUANDREL_ERROR_MEMORY);
  // Set before LoadFromMemory, which has to work within it.
  song->loaded.memoryCeiling = CeilingOf(settings);
  song->playback.rate = quandrel::OutputRateOf(RateOf(settings));
  constexpr char Signature[] = "Extended Module: ";
  // The size test comes first so that memcmp never reads past a short input, nor touches a null
  // pointer passed with size 0.
  if (size < sizeof Signature - 1 || std::memcmp(data, Signature, sizeof Signature - 1) != 0) {
    return Fail(error, QUANDREL_ERROR_NOT_XM);
  }
  if (!song->loaded.LoadFromMemory(data, size)) return Fail(error, ErrorFor(song->loaded.error));
  song->stream.control.outputVolume = quandrel::VolumeForLevel(quandrel::MaxVolumeLevel);
  quandrel::library::StartAfresh(*song);
  if (error) *error = QUANDREL_OK;
  // Ownership passes to the caller, who gives it back through quandrel_close.
  return song.release();
}

constexpr size_t ReadChunk = size_t{1} << 16;

// The reader's bytes, no more than `ceiling` + 1 of them; the code of what went wrong, or OK.
int ReadAll(quandrel_read_function read, void* user, size_t ceiling, std::vector<uint8_t>& bytes) {
  try {
    for (;;) {
      const size_t had = bytes.size();
      // Tested before each read, so a source of exactly `ceiling` bytes is accepted: its next read
      // returns 0 and ends the loop. One byte more is refused on the next pass.
      if (had > ceiling) return QUANDREL_ERROR_TOO_LARGE;
      bytes.resize(had + ReadChunk);
      const size_t n = read(user, bytes.data() + had, ReadChunk);
      // A count above the chunk size would make the vector claim bytes the reader was never given
      // room for.
      if (n == static_cast<size_t>(-1) || n > ReadChunk) return QUANDREL_ERROR_READ;
      // Cuts the chunk back to what arrived, so a short read is no end: the next one continues
      // right after it.
      bytes.resize(had + n);
      if (n == 0) return QUANDREL_OK;
    }
  } catch (const std::bad_alloc&) {
    // The vector's growth can throw, and the exception must not reach a C caller.
    return QUANDREL_ERROR_MEMORY;
  }
}

size_t ReadFile(void* user, void* buffer, size_t size) {
  FILE* file = static_cast<FILE*>(user);
  const size_t n = std::fread(buffer, 1, size, file);
  // Bytes read before an error are handed over first. The stream's error flag stays set, so a
  // later call that reads nothing reports the failure instead of an ordinary end.
  return n == 0 && std::ferror(file) ? static_cast<size_t>(-1) : n;
}

int FileError(int number) {
  switch (number) {
    case ENOENT:
    case ENOTDIR:
      return QUANDREL_ERROR_NO_FILE;
    case EACCES:
    case EPERM:
      return QUANDREL_ERROR_PERMISSION;
    case EISDIR:
      return QUANDREL_ERROR_IS_DIRECTORY;
    case ENOMEM:
      return QUANDREL_ERROR_MEMORY;
    default:
      return QUANDREL_ERROR_READ;
  }
}

// `expected`: the bytes there will likely be (a file's size), room for which is taken at once
// rather than by a vector grown and copied as it fills.
quandrel_song* OpenFromReader(quandrel_read_function read, void* user, size_t expected,
                              const quandrel_open_settings* settings, int* error) {
  // Load checks the rate too, but only after the source has been read; here a bad rate is refused
  // before the reader is called at all.
  if (!RateTaken(RateOf(settings))) return Fail(error, QUANDREL_ERROR_ARGUMENT);
  std::vector<uint8_t> bytes;
  try {
    // ReadAll enlarges the vector by a whole chunk even for the final read that returns 0, hence
    // the extra chunk. A file of 100,000 bytes reserves 165,536, exactly the largest size it
    // reaches, so nothing is reallocated. The ceiling caps what a huge reported size can reserve.
    bytes.reserve(std::min(expected, CeilingOf(settings)) + ReadChunk);
  } catch (const std::bad_alloc&) {
    return Fail(error, QUANDREL_ERROR_MEMORY);
  }
  if (const int failure = ReadAll(read, user, CeilingOf(settings), bytes)) return Fail(error, failure);
  return Load(bytes.data(), bytes.size(), settings, error);
}

}  // namespace

extern "C" {

quandrel_song* quandrel_open_memory_ex(const void* data, size_t size, const quandrel_open_settings* settings,
                                       int* error) {
  // A null pointer with size 0 counts as an empty input and is left to Load, which finds no
  // signature in it.
  if (!data && size > 0) return Fail(error, QUANDREL_ERROR_ARGUMENT);
  return Load(static_cast<const uint8_t*>(data), size, settings, error);
}

quandrel_song* quandrel_open_callbacks_ex(quandrel_read_function read, void* user,
                                          const quandrel_open_settings* settings, int* error) {
  if (!read) return Fail(error, QUANDREL_ERROR_ARGUMENT);
  // The length of a caller's source is not known beforehand, so only one chunk is reserved and the
  // vector grows as it fills.
  return OpenFromReader(read, user, 0, settings, error);
}

quandrel_song* quandrel_open_file_ex(const char* path, const quandrel_open_settings* settings, int* error) {
  if (!path) return Fail(error, QUANDREL_ERROR_ARGUMENT);
  // Asked first: a directory opens on some systems and fails at the first read, on others it
  // cannot be opened for a reason of its own.
  std::error_code unknown;
  // With an error_code the query answers false for a path it cannot examine, so a missing file
  // goes on to fopen, whose errno tells the reason.
  if (std::filesystem::is_directory(path, unknown)) return Fail(error, QUANDREL_ERROR_IS_DIRECTORY);
  FILE* file = std::fopen(path, "rb");
  if (!file) return Fail(error, FileError(errno));
  std::error_code sizeUnknown;
  // Only a hint for the reservation: ReadAll reads to the end whatever it says. Anything but a
  // regular file counts as 0, and so does a failed query, as file_size then returns the largest
  // possible value.
  const uintmax_t size =
      std::filesystem::is_regular_file(path, unknown) ? std::filesystem::file_size(path, sizeUnknown) : 0;
  quandrel_song* song = OpenFromReader(
      ReadFile, file, sizeUnknown ? 0 : static_cast<size_t>(std::min<uintmax_t>(size, SIZE_MAX)), settings, error);
  // Closed whether or not the song opened, as its bytes have been read whole by now.
  std::fclose(file);
  return song;
}

quandrel_song* quandrel_open_memory(const void* data, size_t size, unsigned sample_rate, int* error) {
  // A ceiling of 0 selects the default in CeilingOf; the two plain forms below do the same.
  const quandrel_open_settings settings{sample_rate, 0};
  return quandrel_open_memory_ex(data, size, &settings, error);
}

quandrel_song* quandrel_open_file(const char* path, unsigned sample_rate, int* error) {
  const quandrel_open_settings settings{sample_rate, 0};
  return quandrel_open_file_ex(path, &settings, error);
}

quandrel_song* quandrel_open_callbacks(quandrel_read_function read, void* user, unsigned sample_rate, int* error) {
  const quandrel_open_settings settings{sample_rate, 0};
  return quandrel_open_callbacks_ex(read, user, &settings, error);
}

void quandrel_close(quandrel_song* song) { delete song; }

}  // extern "C"
