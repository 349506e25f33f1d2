#include "platform/file.h"

#include "platform/win32/windows_api.h"

namespace platform {

FileHandle OpenFileForReading(const char* path) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(file);
}

uint32_t ReadFileAt(FileHandle file, uint32_t offset, uint8_t* destination, uint32_t count) {
  if (file == NoFile) return 0;
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  // Offsets stay below 4 GiB, so the high part of the file pointer is not needed.
  if (SetFilePointer(handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
  DWORD read = 0;
  if (!ReadFile(handle, destination, count, &read, nullptr)) return 0;
  return read;
}

// The file pointer moved to the end tells the length (its high part says whether it exceeds 4 GiB);
// every read sets the pointer again.
uint32_t FileLength(FileHandle file) {
  if (file == NoFile) return 0;
  LONG high = 0;
  const DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(file), 0, &high, FILE_END);
  return high != 0 ? 0xFFFFFFFFu : low;  // a failure gives INVALID_SET_FILE_POINTER: no bound
}

void CloseFile(FileHandle file) {
  if (file != NoFile) CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace platform
