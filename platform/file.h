// Reading an existing file at offsets.
// Windows: kernel32 (CreateFileA, SetFilePointer, ReadFile, CloseHandle). Linux: POSIX open, pread, fstat, close.
#pragma once

#include <cstdint>

namespace platform {

using FileHandle = intptr_t;  // a HANDLE on Windows, a descriptor on Linux
inline constexpr FileHandle NoFile = -1;

// Opens an existing file for reading while others may read it too; NoFile when it cannot.
FileHandle OpenFileForReading(const char* path);

// Reads up to count bytes from offset on into destination and returns how many arrived: fewer
// at the end of the file, none for NoFile or on a failed read.
uint32_t ReadFileAt(FileHandle file, uint32_t offset, uint8_t* destination, uint32_t count);

// The file's length in bytes: 0 for NoFile, 0xFFFFFFFF when it is longer or cannot be told (a pipe).
uint32_t FileLength(FileHandle file);

// Closes the file; NoFile is ignored.
void CloseFile(FileHandle file);

}  // namespace platform
