// The operating system's file calls under OutputFile, one implementation per platform
// (output_os_posix.cpp, output_os_win32.cpp). Every call returns 0 or an errno value (Windows
// errors are mapped to the nearest errno), and descriptors are C runtime descriptors on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::tools::os {

enum class TargetKind {
  Missing,      // nothing there: a new file
  RegularFile,  // replaced through a temporary file
  Directory,
  BlockDevice,  // holds a file system: written only with --force
  Stream,       // a terminal, pipe, FIFO, character device: written directly
};

struct TargetInfo {
  TargetKind kind = TargetKind::Missing;
  uint32_t permissions = 0;  // of an existing regular file, for its replacement
  int descriptor = -1;       // Windows: a stream opened to tell its kind (it cannot be told unopened)
};

// What `path` is, not following a final symbolic link.
int Inspect(const std::string& path, TargetInfo& info);

// Opens an existing non-regular target for writing, without creating or truncating anything;
// fails with EEXIST when it has turned into a regular file meanwhile.
int OpenStream(const std::string& path, TargetInfo& info, int& descriptor);

// Closes what Inspect may have opened.
void Release(TargetInfo& info);

// Standard output, in binary mode.
int StandardOutput(int& descriptor);

// Creates `path` exclusively for writing: fails with EEXIST when any file or link is there,
// and never follows a link. `permissions` (those of a file it will replace) or the default ones.
int CreateExclusive(const std::string& path, std::optional<uint32_t> permissions, int& descriptor);

int WriteSome(int descriptor, const void* bytes, size_t count, size_t& written);
int SeekTo(int descriptor, uint64_t offset);
int Flush(int descriptor);  // to the disk
int Close(int descriptor);

// Moves `from` onto `to` in one step; without `replace` fails with EEXIST when `to` exists.
int MoveOnto(const std::string& from, const std::string& to, bool replace);

void Remove(const std::string& path);

}  // namespace quandrel::tools::os
