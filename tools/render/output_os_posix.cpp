#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/render/output_os.h"

namespace quandrel::tools::os {

namespace {

TargetKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TargetKind::RegularFile;
  if (S_ISDIR(mode)) return TargetKind::Directory;
  if (S_ISBLK(mode)) return TargetKind::BlockDevice;
  return TargetKind::Stream;
}

}  // namespace

int Inspect(const std::string& path, TargetInfo& info) {
  info = {};
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  info.kind = KindOf(status.st_mode);
  info.permissions = status.st_mode & 0777;
  return 0;
}

int OpenStream(const std::string& path, TargetInfo& info, int& descriptor) {
  // No O_CREAT and no O_TRUNC: whatever is there now is written into, never made or emptied.
  const int opened = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return errno;
  struct stat status {};
  if (fstat(opened, &status) != 0 || KindOf(status.st_mode) == TargetKind::RegularFile ||
      KindOf(status.st_mode) == TargetKind::Directory) {
    close(opened);
    return EEXIST;
  }
  info.kind = KindOf(status.st_mode);
  descriptor = opened;
  return 0;
}

void Release(TargetInfo&) {}

int StandardOutput(int& descriptor) {
  descriptor = STDOUT_FILENO;
  return 0;
}

int CreateExclusive(const std::string& path, std::optional<uint32_t> permissions, int& descriptor) {
  const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (created < 0) return errno;
  // A replacement keeps the permissions of the file it replaces (the umask applied to a new one).
  if (permissions && fchmod(created, *permissions) != 0) {
    const int failure = errno;
    close(created);
    unlink(path.c_str());
    return failure;
  }
  descriptor = created;
  return 0;
}

int WriteSome(int descriptor, const void* bytes, size_t count, size_t& written) {
  const ssize_t n = write(descriptor, bytes, count);
  if (n < 0) return errno;
  written = static_cast<size_t>(n);
  return 0;
}

int SeekTo(int descriptor, uint64_t offset) {
  return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int Flush(int descriptor) { return fdatasync(descriptor) != 0 ? errno : 0; }

int Close(int descriptor) { return close(descriptor) != 0 ? errno : 0; }

int MoveOnto(const std::string& from, const std::string& to, bool replace) {
  if (!replace) {
    // A file that appeared at the target since it was inspected is not replaced either.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;  // else the file system cannot tell
  }
  return rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

void Remove(const std::string& path) { unlink(path.c_str()); }

}  // namespace quandrel::tools::os
