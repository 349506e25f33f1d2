/*
 * Gets a module's bytes from one of three places, chosen by the input's text, and builds a song
 * from them. ReadModule fills the vector first; Load then reads it through a memory source, with
 * the song's blocks allocated in a private heap that is destroyed with the record. The size limit
 * on files and standard input also keeps the 32-bit count in Load from being cut.
 */
#include "tools/render/module_input.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "platform/raw_resources.h"
#include "player/loader/load_module.h"
#include "player/module_source.h"
#include "resources/main_dialog.h"
#include "tools/render/error_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quandrel::tools {

namespace {

// A module's size must fit the byte source's 32-bit count; no real module comes near this.
constexpr uint64_t LargestModule = platform::LinuxHeapCeiling;

// Appends to what is there. A short read means the end or an error, and ferror tells which. Past
// the limit it stops and still gives true, leaving ReadModule to refuse the size, so an endless
// stream is not read forever.
bool ReadStream(FILE* file, std::vector<uint8_t>& bytes) {
  uint8_t chunk[65536];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk || bytes.size() > LargestModule) return !std::ferror(file);
  }
}

void* AllocateFromHeap(void* heap, size_t size) {
  return platform::AllocateZeroed(static_cast<platform::HeapHandle>(heap), size);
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
    // Text mode would turn CR LF into LF and take a byte 0x1A for the end of the input.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    read = ReadStream(stdin, bytes);
  } else {
    // On Linux fopen can open a directory and only the reading fails, so a directory is told here.
    // If this query itself fails, fopen is left to give the cause.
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

LoadedSong::~LoadedSong() { platform::DestroyPrivateHeap(heap_); }

bool LoadedSong::Load(const std::vector<uint8_t>& bytes) {
  // heap_ stays set after a failed LoadModule too, so another try needs a new record.
  if (heap_) return false;  // one song per record
  heap_ = platform::CreatePrivateHeap();
  if (!heap_) return false;
  ModuleSource source;
  SetUpMemorySource(source, bytes.data(), static_cast<uint32_t>(bytes.size()));
  const int loaded = LoadModule(song, title, source, SongAllocator{AllocateFromHeap, heap_});
  Close(source);
  return loaded != 0;
}

}  // namespace quandrel::tools
