#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "tools/render/output_os.h"

namespace quandrel::tools::os {

namespace {

int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    // The reading end of a pipe was closed: Windows says ERROR_NO_DATA or ERROR_BROKEN_PIPE, wine
    // ERROR_PIPE_NOT_CONNECTED.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// Hands the handle to the C runtime, which closes it with the descriptor.
int DescriptorFor(HANDLE handle, int& descriptor) {
  const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (opened < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  descriptor = opened;
  return 0;
}

}  // namespace

int Inspect(const std::string& path, TargetInfo& info) {
  info = {};
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = TargetKind::Directory;
    return 0;
  }
  // A device or pipe is told from a file only once open; opening changes nothing of either.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      info.kind = TargetKind::RegularFile;  // there, but not to be opened now (read-only, in use)
      return 0;
    }
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : ErrnoFor(error);
  }
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    CloseHandle(handle);
    info.kind = TargetKind::RegularFile;
    return 0;
  }
  info.kind = TargetKind::Stream;
  return DescriptorFor(handle, info.descriptor);
}

int OpenStream(const std::string&, TargetInfo& info, int& descriptor) {
  descriptor = info.descriptor;
  info.descriptor = -1;
  return descriptor >= 0 ? 0 : EEXIST;
}

void Release(TargetInfo& info) {
  if (info.descriptor >= 0) _close(info.descriptor);
  info.descriptor = -1;
}

int StandardOutput(int& descriptor) {
  std::fflush(stdout);
  // In text mode every 0x0A byte of the samples would get a 0x0D before it.
  if (_setmode(_fileno(stdout), _O_BINARY) == -1) return EBADF;
  descriptor = _fileno(stdout);
  return 0;
}

int CreateExclusive(const std::string& path, std::optional<uint32_t>, int& descriptor) {
  // CREATE_NEW fails on any name that exists; a reparse point (link) is not followed.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrnoFor(GetLastError());
  return DescriptorFor(handle, descriptor);
}

int WriteSome(int descriptor, const void* bytes, size_t count, size_t& written) {
  DWORD done = 0;
  const DWORD asked = count > INT_MAX ? INT_MAX : static_cast<DWORD>(count);
  if (!WriteFile(HandleOf(descriptor), bytes, asked, &done, nullptr)) return ErrnoFor(GetLastError());
  written = done;
  return 0;
}

int SeekTo(int descriptor, uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(HandleOf(descriptor), distance, nullptr, FILE_BEGIN) ? 0 : ErrnoFor(GetLastError());
}

int Flush(int descriptor) { return FlushFileBuffers(HandleOf(descriptor)) ? 0 : ErrnoFor(GetLastError()); }

int Close(int descriptor) { return _close(descriptor) != 0 ? EIO : 0; }

int MoveOnto(const std::string& from, const std::string& to, bool replace) {
  const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
  return MoveFileExA(from.c_str(), to.c_str(), flags) ? 0 : ErrnoFor(GetLastError());
}

void Remove(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace quandrel::tools::os
