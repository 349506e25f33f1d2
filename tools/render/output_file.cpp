#include "tools/render/output_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "tools/common/error_text.h"
#include "tools/render/output_os.h"

namespace quandrel::tools {

namespace {

namespace fs = std::filesystem;

constexpr unsigned TemporaryNameAttempts = 100;
constexpr int MostLinksFollowed = 40;    // as the kernel allows in a path
constexpr size_t LongestNameKept = 200;  // the temporary name must stay under 255 bytes
// A regular file takes its bytes in writes of this size: one write per 4 KB block cost a
// rendering more system time than the mixing of its blocks took.
constexpr size_t FileWriteBytes = size_t{64} << 10;

// The target's path with every symbolic link at its end followed, relative links from the
// directory holding them; a dangling link gives the path of the file it would name.
int FollowLinks(const std::string& target, std::string& path) {
  fs::path current = target;
  for (int hop = 0; hop < MostLinksFollowed; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) {
      path = current.string();
      return 0;
    }
    const fs::path next = fs::read_symlink(current, error);
    if (error) return error.value();
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return ELOOP;
}

// The directory part of a path, with its separator, or nothing for a name in the current directory.
std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string() : (parent / "").string();
}

}  // namespace

std::string RandomTemporaryName(const std::string& targetName, unsigned attempt) {
  thread_local std::mt19937_64 random{
      std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = targetName.substr(0, LongestNameKept) + ".partial-";
  uint64_t bits = random() ^ attempt;
  for (int i = 0; i < 8; ++i, bits /= 36) name += Letters[bits % 36];
  return name;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& target, const OutputOptions& options) {
  Abandon();
  options_ = options;
  target_ = target;
  final_.clear();
  stream_ = ownsDescriptor_ = replacing_ = false;
  position_ = size_ = 0;
  cause_ = 0;
  error_.clear();
  if (target == "-") {
    stream_ = true;
    return os::StandardOutput(descriptor_) == 0 || Fail(EBADF);
  }
  if (const int failure = FollowLinks(target, final_)) return Fail(failure);
  os::TargetInfo info;
  if (const int failure = os::Inspect(final_, info)) return Fail(failure);
  switch (info.kind) {
    case os::TargetKind::Missing:
      return OpenRegularFile(final_, false, 0);
    case os::TargetKind::RegularFile:
      if (!options.replaceExisting) {
        error_ = target + " exists; add --force to replace it";
        cause_ = EEXIST;
        return false;
      }
      return OpenRegularFile(final_, true, info.permissions);
    case os::TargetKind::Directory:
      return Fail(EISDIR);
    case os::TargetKind::BlockDevice:
      if (!options.replaceExisting) {
        error_ = target + " is a block device; add --force to write over it";
        cause_ = EEXIST;
        return false;
      }
      break;
    case os::TargetKind::Stream:
      break;
  }
  for (;;) {
    const int failure = os::OpenStream(final_, info, descriptor_);
    if (failure == EINTR && !(options_.stopRequested && options_.stopRequested())) continue;
    os::Release(info);
    if (failure) return Fail(failure);
    stream_ = true;
    ownsDescriptor_ = true;
    return true;
  }
}

bool OutputFile::OpenRegularFile(const std::string& path, bool replacing, uint32_t permissions) {
  const std::string directory = DirectoryOf(path);
  const std::string name = fs::path(path).filename().string();
  replacing_ = replacing;
  for (unsigned attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    const std::string candidate = directory + options_.temporaryName(name, attempt);
    const int failure =
        os::CreateExclusive(candidate, replacing ? std::optional(permissions) : std::nullopt, descriptor_);
    if (failure == EEXIST) continue;  // taken, perhaps by a planted link: another name
    if (failure) return Fail(failure);
    temporary_ = candidate;
    ownsDescriptor_ = true;
    if (!held_) held_ = std::make_unique_for_overwrite<uint8_t[]>(FileWriteBytes);
    return true;
  }
  return Fail(EEXIST);
}

bool OutputFile::Write(const void* bytes, size_t count) {
  if (descriptor_ < 0) return false;
  const auto* next = static_cast<const uint8_t*>(bytes);
  if (!stream_ && heldBytes_ + count > FileWriteBytes && !WriteHeldBytes()) return false;
  if (!stream_ && count < FileWriteBytes) {
    std::copy(next, next + count, held_.get() + heldBytes_);
    heldBytes_ += count;
  } else if (!WriteThrough(next, count)) {
    return false;
  }
  position_ += count;
  if (position_ > size_) size_ = position_;
  return true;
}

bool OutputFile::WriteThrough(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    size_t written = 0;
    const int failure = os::WriteSome(descriptor_, bytes, count, written);
    if (failure == EINTR && !(options_.stopRequested && options_.stopRequested())) continue;
    if (failure) return Fail(failure);
    bytes += written;
    count -= written;
  }
  return true;
}

bool OutputFile::WriteHeldBytes() {
  const size_t count = heldBytes_;
  heldBytes_ = 0;
  return WriteThrough(held_.get(), count);
}

bool OutputFile::Seek(uint64_t offset) {
  if (stream_ || descriptor_ < 0 || !WriteHeldBytes()) return false;
  if (const int failure = os::SeekTo(descriptor_, offset)) return Fail(failure);
  position_ = offset;
  return true;
}

bool OutputFile::Commit() {
  if (descriptor_ < 0) return false;
  if (stream_) {
    const int failure = ownsDescriptor_ ? os::Close(descriptor_) : 0;
    descriptor_ = -1;
    return failure == 0 || Fail(failure);
  }
  if (!WriteHeldBytes()) {
    Abandon();
    return false;
  }
  // The file it replaces is lost if a crash comes before the new bytes reach the disk; a new file
  // costs nothing of the user's, and a flush for each would more than double a batch's time.
  int failure = replacing_ ? os::Flush(descriptor_) : 0;
  const int closing = os::Close(descriptor_);
  descriptor_ = -1;
  if (!failure) failure = closing;
  if (!failure) failure = os::MoveOnto(temporary_, final_, replacing_);
  if (failure) {
    Fail(failure);
    if (failure == EEXIST) error_ = target_ + " appeared while it was written; add --force to replace it";
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (descriptor_ >= 0 && ownsDescriptor_) os::Close(descriptor_);
  descriptor_ = -1;
  heldBytes_ = 0;
  if (!temporary_.empty()) os::Remove(temporary_);
  temporary_.clear();
}

bool OutputFile::ReaderGone() const { return cause_ == EPIPE; }

bool OutputFile::Interrupted() const { return cause_ == EINTR; }

bool OutputFile::Fail(int cause) {
  cause_ = cause;
  error_ = "cannot write " + TargetName() + ": " + CauseText(cause, "directory");
  return false;
}

}  // namespace quandrel::tools
