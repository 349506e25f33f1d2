// Where a rendering is written, kept safe for the user's files. Standard output and every target
// that is not a regular file (a terminal, pipe, FIFO or device) are opened and written directly,
// never created, emptied, removed, renamed or replaced. A regular file is written to a temporary
// file created exclusively in the target's own directory and moved onto the target in one atomic
// step at Commit, so the target is at every instant the old file whole or the new one whole. A
// failure or interruption removes the temporary file and leaves the old target as it was. A
// symbolic link given as the target is followed to the file it names. A regular file is written
// in large pieces, a stream as each block comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quandrel::tools {

// The temporary file's name to try on attempt n (0, 1, ...) beside a target called `targetName`.
using TemporaryNamer = std::string (*)(const std::string& targetName, unsigned attempt);

// "NAME.partial-" and eight random letters and digits.
std::string RandomTemporaryName(const std::string& targetName, unsigned attempt);

struct OutputOptions {
  // --force: an existing regular file (or a block device) may be replaced (written over).
  bool replaceExisting = false;
  TemporaryNamer temporaryName = RandomTemporaryName;
  // Asked when a signal interrupts a write or an open: true gives up, false carries on.
  bool (*stopRequested)() = nullptr;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // "-" is standard output. False, with Error() set, when the target cannot be written or is an
  // existing file that may not be replaced.
  bool Open(const std::string& target, const OutputOptions& options);

  // Written directly (standard output, a pipe, FIFO, terminal or device): no seeking.
  bool IsStream() const { return stream_; }

  // All of the bytes, or false with Error() set. A regular file may hold them back until a
  // later Write, Seek or Commit, which then tells a failure to store them.
  bool Write(const void* bytes, size_t count);

  // To a byte offset from the start; not for streams.
  bool Seek(uint64_t offset);
  uint64_t Position() const { return position_; }
  uint64_t Size() const { return size_; }

  // Closes the file (flushed to the disk first when it replaces one) and moves it onto the
  // target; a stream is only closed.
  bool Commit();

  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

  // The target as messages name it.
  std::string TargetName() const { return target_ == "-" ? "standard output" : target_; }

  // The last failure in one line, naming the target and the cause.
  const std::string& Error() const { return error_; }
  bool ReaderGone() const;   // the reader of a pipe or FIFO closed it
  bool Interrupted() const;  // given up at a stop request

 private:
  bool Fail(int cause);
  bool OpenRegularFile(const std::string& path, bool replacing, uint32_t permissions);
  bool WriteThrough(const uint8_t* bytes, size_t count);
  bool WriteHeldBytes();

  OutputOptions options_;
  std::string target_;     // as the user named it
  std::string final_;      // where the file goes, links followed
  std::string temporary_;  // while it exists
  int descriptor_ = -1;
  bool stream_ = false;
  bool ownsDescriptor_ = false;
  bool replacing_ = false;
  uint64_t position_ = 0;  // counting the bytes held back
  uint64_t size_ = 0;
  std::unique_ptr<uint8_t[]> held_;  // a regular file's bytes not written yet
  size_t heldBytes_ = 0;
  int cause_ = 0;
  std::string error_;
};

}  // namespace quandrel::tools
