/*
 * Reads files through POSIX descriptors, with the descriptor itself as the handle. Each read names
 * its own offset, so calls share no file position.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileHandle OpenFileForReading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return fd < 0 ? NoFile : FileHandle{fd};
}

uint32_t ReadFileAt(FileHandle file, uint32_t offset, uint8_t* destination, uint32_t count) {
  if (file == NoFile) return 0;
  uint32_t done = 0;
  while (done < count) {
    // Adding in off_t keeps offset + done from wrapping at 2^32.
    const ssize_t n = ::pread(static_cast<int>(file), destination + done, count - done, off_t{offset} + done);
    if (n < 0 && errno == EINTR) continue;
    // End of file and errors both end the loop, so the caller sees only a short count.
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t FileLength(FileHandle file) {
  struct stat status {};
  if (file == NoFile) return 0;
  if (::fstat(static_cast<int>(file), &status) != 0 || !S_ISREG(status.st_mode)) return 0xFFFFFFFF;  // no bound
  return status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(status.st_size);
}

void CloseFile(FileHandle file) {
  if (file != NoFile) ::close(static_cast<int>(file));
}

}  // namespace platform
